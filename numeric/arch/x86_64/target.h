// Regions of code built for wider instructions than the rest of their file,
// for GCC and clang alike: every function declared between
// KAV_BEGIN_TARGET_AVX2 (or _SSE41, _AVX512) and KAV_END_TARGET gets the
// target attribute
// (clang applies it function by function; GCC takes it for the region).
// Such code runs only where the processor has the instructions: the callers
// choose it by what processor.h reports.
#pragma once

#if defined(__clang__)
#define KAV_BEGIN_TARGET_AVX2 \
    _Pragma("clang attribute push (__attribute__((target(\"avx2,fma\"))), apply_to = function)")
#define KAV_BEGIN_TARGET_SSE41 _Pragma("clang attribute push (__attribute__((target(\"sse4.1\"))), apply_to = function)")
#define KAV_BEGIN_TARGET_AVX512 \
    _Pragma("clang attribute push (__attribute__((target(\"avx2,fma,avx512f,avx512dq,avx512vl\"))), apply_to = function)")
#define KAV_END_TARGET _Pragma("clang attribute pop")
#else
#define KAV_BEGIN_TARGET_AVX2 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma\")")
#define KAV_BEGIN_TARGET_SSE41 _Pragma("GCC push_options") _Pragma("GCC target(\"sse4.1\")")
#define KAV_BEGIN_TARGET_AVX512 _Pragma("GCC push_options") _Pragma("GCC target(\"avx2,fma,avx512f,avx512dq,avx512vl\")")
#define KAV_END_TARGET _Pragma("GCC pop_options")
#endif
