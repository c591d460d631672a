// The eleven numeric functions, in the calling forms of frame/calling.h.
#pragma once

#include "frame/calling.h"

namespace kav {

// Value functions (value.cpp)
Status num_abs(ValueArg x, double* result);
Status num_recip(ValueArg x, double* result);
Status num_sign(ValueArg x, double* result);
Status num_sqrt(ValueArg x, double* result);

// Integer functions with the tolerance FUZZ_C (integer.cpp)
Status num_ceil(ValueArg x, double* result);
Status num_floor(ValueArg x, double* result);
Status num_snap(ValueArg x, double* result);
Status num_int(ValueArg x, double* result);

// Remainder of truncated division (remainder.cpp)
Status num_mod(ArgBlock* block, double* result);

// Rounding to a multiple of a unit (round_unit.cpp)
Status num_round(ArgBlock* block, double* result);

// A value as it reads back from a stored form of L bytes (trunc_len.cpp)
Status num_trunc_len(ArgBlock* block, double* result);

}  // namespace kav
