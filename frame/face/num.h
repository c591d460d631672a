// The eleven numeric functions as the host calls them, num_NAME in the
// calling forms of frame/calling.h, with the host's operands (below) and the
// host's endings (HostEnding). In the DLL each is the function of its family
// header (numeric/value.h, integer.h, remainder.h, round_unit.h,
// trunc_len.h), defined in the .cpp beside this header of the same family's
// name; in the native library each is its model's composition with its
// direct form (numeric/composed.h), defined in native.cpp, and
// stored-length truncation trunc_len.cpp's, as in the DLL.
#pragma once

#include "frame/calling.h"
#include "numeric/operands.h"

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

namespace kav::inline KAV_MODEL_NAMESPACE {

// The operands of the multi-argument form, read through the block when the
// function asks for them.
struct BlockArgs {
    const ArgBlock* block;
    MemoryOperand first() const { return {first_arg(block)}; }
    std::int32_t count() const { return arg_count(block); }
    MemoryOperand second() const { return {second_arg(block)}; }
};

}  // namespace kav::inline KAV_MODEL_NAMESPACE
