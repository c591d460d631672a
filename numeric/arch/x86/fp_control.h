// The floating-point control state of an x86 processor, read here and
// nowhere else in the module and the C library: the x87 control word (on
// both processors) and, on x86-64, the MXCSR. Every guard that chooses a
// path by the state in force reads it through these, and the named states
// that the tables of variants speak of (numeric/arch/x86_64/variants.h) are
// tested here.
#pragma once

#include <cstdint>

#include "numeric/arch/x87/control_words.h"

namespace kav {

// The x87 control word in force, stored into `word` (the caller's own
// variable is the instruction's operand).
[[gnu::always_inline]] inline void read_x87_control_word(std::uint16_t& word) {
    asm volatile("fnstcw %0" : "=m"(word));
}
[[gnu::always_inline]] inline std::uint16_t x87_control_word() {
    std::uint16_t word;
    read_x87_control_word(word);
    return word;
}

// Whether a word rounds to nearest with 64-bit precision and masks the
// precision exception, as the host's word does: the host's word, for every
// path whose results depend on the x87 word (the other exception masks do
// not matter to any of them).
constexpr bool rounds_to_nearest(std::uint16_t word) {
    constexpr std::uint16_t fields = CW_ROUNDING_CONTROL | CW_PRECISION_CONTROL | CW_PRECISION_MASK;
    return (word & fields) == (CW_RC_NEAREST | CW_PRECISION_64 | CW_PRECISION_MASK);
}

#if defined(__x86_64__)

// The MXCSR's rounding, flush-to-zero, denormals-are-zero and exception-mask
// fields (the flags below them aside), and their defaults: every exception
// masked, rounding to nearest, no flush-to-zero.
inline constexpr std::uint32_t MXCSR_FIELDS = 0xFFC0;
inline constexpr std::uint32_t MXCSR_DEFAULT = 0x1F80;

// The MXCSR in force, and a new one put in force.
[[gnu::always_inline]] inline std::uint32_t mxcsr() {
    std::uint32_t csr;
    asm volatile("stmxcsr %0" : "=m"(csr));
    return csr;
}
[[gnu::always_inline]] inline void load_mxcsr(std::uint32_t csr) { asm volatile("ldmxcsr %0" : : "m"(csr)); }

// Whether the MXCSR's fields are at their defaults (its flags may hold
// anything).
constexpr bool mxcsr_at_defaults(std::uint32_t csr) { return (csr & MXCSR_FIELDS) == MXCSR_DEFAULT; }

#endif

}  // namespace kav
