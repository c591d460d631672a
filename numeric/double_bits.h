// The fields of an IEEE double, for code that takes one apart by hand.
//
//   bit 63      sign
//   bits 52-62  exponent, biased by 1023 (0: zero or subnormal; 2047:
//               infinity or NaN)
//   bits 0-51   fraction; a normal double has an integer bit of 1 above it
//
// Doubles travel as their 64 bits (load_bits, store_bits copy them through
// memory), so that no value meets a floating-point register before the code
// has looked at it.
#pragma once

#include <cstdint>

namespace kav {

inline constexpr int DOUBLE_FRACTION_BITS = 52;
inline constexpr int DOUBLE_EXPONENT_BIAS = 1023;
inline constexpr unsigned DOUBLE_EXPONENT_MAX = 0x7FF;  // the field of infinities and NaNs

inline constexpr std::uint64_t SIGN_MASK = 0x8000'0000'0000'0000;
inline constexpr std::uint64_t EXPONENT_MASK = 0x7FF0'0000'0000'0000;
inline constexpr std::uint64_t FRACTION_MASK = 0x000F'FFFF'FFFF'FFFF;
inline constexpr std::uint64_t INTEGER_BIT = 0x0010'0000'0000'0000;  // implicit in a normal double

inline constexpr std::uint64_t ONE_BITS = 0x3FF0'0000'0000'0000;  // 1.0

constexpr bool sign_bit(std::uint64_t bits) { return (bits & SIGN_MASK) != 0; }
constexpr unsigned exponent_field(std::uint64_t bits) {
    return static_cast<unsigned>((bits & EXPONENT_MASK) >> DOUBLE_FRACTION_BITS);
}
constexpr std::uint64_t fraction_field(std::uint64_t bits) { return bits & FRACTION_MASK; }
constexpr std::uint64_t magnitude_bits(std::uint64_t bits) { return bits & ~SIGN_MASK; }
constexpr bool is_zero_bits(std::uint64_t bits) { return magnitude_bits(bits) == 0; }

inline std::uint64_t load_bits(const void* source) {
    std::uint64_t bits;
    __builtin_memcpy(&bits, source, sizeof bits);
    return bits;
}

inline void store_bits(void* target, std::uint64_t bits) { __builtin_memcpy(target, &bits, sizeof bits); }

}  // namespace kav
