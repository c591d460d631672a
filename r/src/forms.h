// Which of the library's column sources this build compiles (the build step
// wraps each source of api/sources.txt in a file of src/ that includes it
// under this test): the x86-64 forms on x86-64, the portable ones elsewhere,
// or anywhere when KAVWUMOD_PORTABLE is defined (as a processor without the
// x86-64 forms would run). The x86-64 forms are chosen at load by
// indirect-function resolvers, which only Linux's loader has and which
// clang does not build: elsewhere, and with clang, the portable ones for now.
#pragma once

#if defined(__x86_64__) && defined(__linux__) && !defined(KAVWUMOD_PORTABLE) && !defined(__clang__)
#define KAV_R_X86_64 1
#else
#define KAV_R_X86_64 0
#endif
