// The functions' tolerances and units by their bits, apart from any
// arithmetic model: the model's functions (integer.h, round_unit.h) and the
// exact double forms of numeric/arch/x86_64/ share them. Variables only, no
// functions, so that a file may include it anywhere, inside a region
// compiled for wider instructions too.
#pragma once

#include <cstdint>

namespace kav {

// The integer functions' absolute tolerance, and snapping's twice that.
inline constexpr std::uint64_t FUZZ_C_BITS = 0x3D71'9799'812D'FD69;    // 1.000000000001E-12
inline constexpr std::uint64_t SNAP_TOL_BITS = 0x3D81'9799'812D'FD69;  // 2 * FUZZ_C

// Rounding to a unit: the most common unit, and the relative tolerance of
// the count with its cap.
inline constexpr std::uint64_t HUNDREDTH_BITS = 0x3F84'7AE1'47AE'147B;       // 0.01
inline constexpr std::uint64_t ROUND_FUZZ_BITS = 0x3D71'9799'812D'EA11;      // 1E-12
inline constexpr std::uint64_t ROUND_FUZZ_CAP_BITS = 0x3EB0'C6F7'A0B5'ED8D;  // 1E-6

}  // namespace kav
