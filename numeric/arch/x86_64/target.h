// Code built for wider instructions than the rest of its file, function by
// function, for GCC and clang alike: a function marked KAV_SSE41, KAV_AVX2
// or KAV_AVX512 is compiled for those instructions and may use their
// intrinsics; the rest of the file is not. Such code runs only where the
// processor has the instructions: the callers choose it by what
// processor.h reports.
//
// Both compilers inline a function into another only where the callee's
// target is the caller's or a subset of it (else GCC refuses an
// always_inline intrinsic: "target specific option mismatch"), so every
// helper that a marked function calls with intrinsics carries the same mark
// or a narrower one, lambdas included (`[&](...) KAV_AVX2 { ... }`).
//
// The lane forms written once for every width (numeric/lanes/) take the
// mark KAV_LANES_TARGET, which the file that includes them defines first as
// one of these (numeric/lanes/lanes.h).
#pragma once

#define KAV_SSE41 __attribute__((target("sse4.1")))
#define KAV_AVX2 __attribute__((target("avx2,fma")))
#define KAV_AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq,avx512vl")))
