// Missing values.
//
// A double is missing when its eleven exponent bits are all ones: every NaN,
// whatever its sign and payload, and both infinities. The test looks at the
// bits as the caller passed them, before the value meets any arithmetic, so
// a signalling NaN is never loaded into the floating-point unit.
#pragma once

#include <cstdint>

#include "numeric/double_bits.h"

namespace kav {

// What a face writes for a missing result when it has no value of its own
// to write (the host's face before a host context is bound): a quiet NaN.
inline constexpr std::uint64_t UNBOUND_MISSING = 0x7FF8'0000'0000'0000;

inline bool is_missing(std::uint64_t bits) { return (bits & EXPONENT_MASK) == EXPONENT_MASK; }

}  // namespace kav
