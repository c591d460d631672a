// Status codes returned by every numeric function.
#pragma once

#include <cstdint>

namespace kav {

using Status = std::int32_t;

inline constexpr Status RC_OK = 0;                    // result computed and written
inline constexpr Status RC_MISSING_OPERAND = 0x1D801;  // an operand was missing
inline constexpr Status RC_INVALID_ARGUMENT = 0x1D804; // an argument lies outside the domain

}  // namespace kav
