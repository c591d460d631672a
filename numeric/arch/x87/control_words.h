// The x87 control words of the module, and the fields of the control and
// status words that the x87 model and the hosts use.
//
//   bits   field                 CW_DEFAULT
//   0      invalid mask          0 unmasked
//   1      denormal mask         1
//   2      zero-divide mask      0 unmasked
//   3      overflow mask         0 unmasked
//   4-5    underflow, precision  1 1
//   8-9    precision control     11: 64-bit significand
//   10-11  rounding control      00 nearest
//   12     infinity control      1 (ignored by the processors the module runs on)
//
// The host keeps CW_DEFAULT in force when it calls a numeric function. The
// x87 model's directed rounding step, under any other word, runs under a
// word that rounds up or down (CW_RC_UP, CW_RC_DOWN) and leaves rounding to
// nearest with 64-bit precision in force; see extended.h beside this file.
#pragma once

#include <cstdint>

namespace kav {

inline constexpr std::uint16_t CW_DEFAULT = 0x1372;

// Fields of a control word.
inline constexpr std::uint16_t CW_EXCEPTION_MASKS = 0x003F;
inline constexpr std::uint16_t CW_PRECISION_MASK = 0x0020;  // the precision (inexact) exception's mask
inline constexpr std::uint16_t CW_PRECISION_CONTROL = 0x0300;
inline constexpr std::uint16_t CW_PRECISION_64 = 0x0300;
inline constexpr std::uint16_t CW_ROUNDING_CONTROL = 0x0C00;
inline constexpr std::uint16_t CW_RC_NEAREST = 0x0000;
inline constexpr std::uint16_t CW_RC_DOWN = 0x0400;
inline constexpr std::uint16_t CW_RC_UP = 0x0800;
inline constexpr std::uint16_t CW_RC_TOWARD_ZERO = 0x0C00;

static_assert((CW_DEFAULT & CW_ROUNDING_CONTROL) == CW_RC_NEAREST);
static_assert((CW_DEFAULT & CW_PRECISION_CONTROL) == CW_PRECISION_64);

// Exception flags of the status word that the host treats as a fault, and
// the flag of the reduction still incomplete after a partial remainder.
inline constexpr std::uint16_t SW_INVALID = 0x0001;
inline constexpr std::uint16_t SW_ZERO_DIVIDE = 0x0004;
inline constexpr std::uint16_t SW_OVERFLOW = 0x0008;
inline constexpr std::uint16_t SW_STACK_FAULT = 0x0040;
inline constexpr std::uint16_t SW_C2 = 0x0400;

}  // namespace kav
