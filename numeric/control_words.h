// The x87 control words of the arithmetic model.
//
//   bits   field                 CW_DEFAULT  CW_ROUND_UP  CW_ROUND_DOWN
//   0      invalid mask          0 unmasked  1            1
//   1      denormal mask         1           1            1
//   2      zero-divide mask      0 unmasked  1            1
//   3      overflow mask         0 unmasked  1            1
//   4-5    underflow, precision  1 1         1 1          1 1
//   8-9    precision control     11: 64-bit significand (all three)
//   10-11  rounding control      00 nearest  10 up        01 down
//   12     infinity control      1 (ignored by the processors the module runs on)
//
// The host keeps CW_DEFAULT in force when it calls a numeric function. A
// function that takes a directed rounding step returns with rounding to
// nearest and 64-bit precision in force; see model.h.
#pragma once

#include <cstdint>

namespace kav {

inline constexpr std::uint16_t CW_DEFAULT = 0x1372;
inline constexpr std::uint16_t CW_ROUND_UP = 0x1B7F;
inline constexpr std::uint16_t CW_ROUND_DOWN = 0x177F;

inline constexpr std::uint16_t CW_PRECISION_CONTROL = 0x0300;
inline constexpr std::uint16_t CW_ROUNDING_CONTROL = 0x0C00;
inline constexpr std::uint16_t CW_PRECISION_64 = 0x0300;
inline constexpr std::uint16_t CW_ROUND_NEAREST = 0x0000;

// Exception flags of the status word that the host treats as a fault.
inline constexpr std::uint16_t SW_INVALID = 0x0001;
inline constexpr std::uint16_t SW_ZERO_DIVIDE = 0x0004;
inline constexpr std::uint16_t SW_OVERFLOW = 0x0008;
inline constexpr std::uint16_t SW_STACK_FAULT = 0x0040;

}  // namespace kav
