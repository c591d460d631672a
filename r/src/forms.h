// Which of the library's column sources this build compiles (the build step
// wraps each source of api/sources.txt in a file of src/ that includes it
// under this test): the x86-64 forms on x86-64 (which choose their row of
// forms for the processor once, KAV_FORMS forcing one), the portable ones
// elsewhere, or anywhere when KAVWUMOD_PORTABLE is defined (so that the
// portable sources are built and checked on x86-64 too).
#pragma once

#if defined(__x86_64__) && !defined(KAVWUMOD_PORTABLE)
#define KAV_R_X86_64 1
#else
#define KAV_R_X86_64 0
#endif
