// Which of the library's column sources this build compiles (the build step
// wraps each source of api/sources.txt in a file of src/ that includes it
// under these tests: KAV_R_P for a source of processor P, !KAV_R_P1 &&
// !KAV_R_P2 for one of every processor but those): the processor's own forms
// on x86-64 and aarch64 (which choose their row of variants for the processor
// once, KAV_FORMS forcing one), the portable ones elsewhere, or anywhere when
// KAVWUMOD_PORTABLE is defined (so that the portable sources are built and
// checked on x86-64 too). Every processor that api/sources.txt names has its
// macro here (tools/generate.sh checks it).
#pragma once

#if defined(__x86_64__) && !defined(KAVWUMOD_PORTABLE)
#define KAV_R_x86_64 1
#else
#define KAV_R_x86_64 0
#endif

#if defined(__aarch64__) && !defined(KAVWUMOD_PORTABLE)
#define KAV_R_aarch64 1
#else
#define KAV_R_aarch64 0
#endif
