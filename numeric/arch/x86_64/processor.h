// What the x86-64 forms ask of the processor: its features, read with cpuid
// (and, for the AVX registers, whether the operating system saves them).
// The tables of variants (numeric/arch/x86_64/variants.h) ask once, when they
// choose; nothing here needs a C library or keeps any state.
#pragma once

#include <cpuid.h>

#include <cstdint>

#include "numeric/variants.h"
#include "numeric/arch/x86/fp_control.h"

namespace kav {

// The features a variant may need, one bit each.
inline constexpr Features FEATURE_SSE41 = 1u << 0;
// AVX2 and FMA, with the AVX registers saved by the operating system.
inline constexpr Features FEATURE_AVX2_FMA = 1u << 1;
// Loading an x87 control word whose exception masks do not change costs next
// to nothing (AMD's and Hygon's processors): a tuning, not an instruction
// set; both ways give the same results.
inline constexpr Features FEATURE_CHEAP_X87_WORDS = 1u << 2;
// AVX-512 Foundation with its DQ and VL parts, with the opmask and 512-bit
// registers saved by the operating system (and AVX2 and FMA beside them).
inline constexpr Features FEATURE_AVX512 = 1u << 3;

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

// The vendor's name as cpuid gives it in ebx, edx, ecx: four letters each.
consteval std::uint32_t vendor_letters(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

inline bool loads_x87_words_cheaply() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
    const bool amd = ebx == vendor_letters("Auth") && edx == vendor_letters("enti") && ecx == vendor_letters("cAMD");
    const bool hygon = ebx == vendor_letters("Hygo") && edx == vendor_letters("nGen") && ecx == vendor_letters("uine");
    return amd || hygon;
}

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

// Every feature this processor has.
inline Features processor_features() {
    return (has_sse41() ? FEATURE_SSE41 : 0) | (has_avx2_fma() ? FEATURE_AVX2_FMA : 0) |
           (has_avx512() ? FEATURE_AVX512 : 0) |
           (loads_x87_words_cheaply() ? FEATURE_CHEAP_X87_WORDS : 0);
}

}  // namespace kav
