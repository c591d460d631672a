// Missing values and the raw bits of doubles.
//
// A double is missing when its eleven exponent bits are all ones: every NaN,
// whatever its sign and payload, and both infinities. The test looks at the
// bits as the host passed them, before the value meets any arithmetic, so a
// signalling NaN is never loaded into the floating-point unit.
#pragma once

#include <cstdint>

namespace kav {

inline constexpr std::uint64_t EXPONENT_MASK = 0x7FF0'0000'0000'0000;
inline constexpr std::uint64_t SIGN_MASK = 0x8000'0000'0000'0000;

// What store_missing writes when no host context is bound yet: a quiet NaN.
inline constexpr std::uint64_t UNBOUND_MISSING = 0x7FF8'0000'0000'0000;

inline std::uint64_t load_bits(const void* source) {
    std::uint64_t bits;
    __builtin_memcpy(&bits, source, sizeof bits);
    return bits;
}

inline void store_bits(void* target, std::uint64_t bits) { __builtin_memcpy(target, &bits, sizeof bits); }

inline bool is_missing(std::uint64_t bits) { return (bits & EXPONENT_MASK) == EXPONENT_MASK; }

// Copies the host's standard missing value to *result, byte for byte.
void store_missing(double* result);

}  // namespace kav
