// What the x86-64 fast paths ask of the processor: its instruction sets,
// read with cpuid (and, for the AVX registers, whether the operating system
// saves them), and the MXCSR's defaults. The questions are asked in
// indirect-function resolvers, which run while the library is being
// relocated, before any constructor: they need no C library and no state.
// Internal linkage, like the lanes headers, so that a resolver never calls
// through a table not yet filled in.
#pragma once

#include <cpuid.h>

#include <cstdint>

namespace {

// The MXCSR's rounding, flush-to-zero, denormals-are-zero and exception-mask
// fields (the flags below them aside), and their defaults: every exception
// masked, rounding to nearest, no flush-to-zero.
constexpr std::uint32_t MXCSR_FIELDS = 0xFFC0;
constexpr std::uint32_t MXCSR_DEFAULT = 0x1F80;

inline bool has_sse41() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSE4_1) != 0;
}

// AVX2 (and with `with_fma`, FMA too), with the AVX registers saved by the
// operating system: XCR0's bits 1 and 2.
inline bool has_avx2(bool with_fma = false) {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool osxsave = (ecx & bit_OSXSAVE) != 0, avx = (ecx & bit_AVX) != 0;
    if (!(osxsave && avx) || (with_fma && (ecx & bit_FMA) == 0)) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) || (ebx & bit_AVX2) == 0) return false;
    unsigned xcr0_low, xcr0_high;
    asm("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    return (xcr0_low & 0x6) == 0x6;
}

inline bool has_avx2_fma() { return has_avx2(true); }

// AVX-512 Foundation with its DQ and VL parts, AVX2 and FMA, with the
// opmask and all 512-bit registers saved by the operating system: XCR0's
// bits 1, 2 and 5 to 7.
inline bool has_avx512() {
    if (!has_avx2_fma()) return false;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned wanted = bit_AVX512F | bit_AVX512DQ | bit_AVX512VL;
    if ((ebx & wanted) != wanted) return false;
    unsigned xcr0_low, xcr0_high;
    asm("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    return (xcr0_low & 0xE6) == 0xE6;
}

}  // namespace
