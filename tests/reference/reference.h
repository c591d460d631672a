#pragma once
// Exact reference model of the eleven numeric functions, computed with
// arbitrary-precision arithmetic (GNU MPFR): every extended operation is one
// correctly rounded operation at a 64-bit significand, every store to a double
// one rounding to nearest (ties to even, subnormals included). The module's
// results are compared with it bit for bit.
#include <cstdint>

#include "cases/call.h"

namespace kav::ref {

// A call by its slot in the function table (catalog/functions.h), the record
// every runner makes: y is read only by the functions of the argument block,
// arg_count only by rounding to a unit; the control word and an unreadable
// second operand mean nothing to the model (it reports whether it read y).
using Call = kav::Call;

struct Outcome {
    uint64_t result;     // bits of the double written through the result pointer
    uint32_t status;     // 0, 0x1D801 or 0x1D804
    uint8_t flags;       // ArgBlock.flags after the call (entry value for single-value slots)
    bool y_read;         // whether the function read the second operand
    bool rounding_step;  // whether the call ran a directed rounding step (so it returns with round-to-nearest, 64-bit precision in force)
    int service_length;  // stored-length truncation: the byte count n passed to services 281 and 318; 0 when no service was called
};

// missing_value: the host's standard missing value (its bits are copied to the result on every failure).
//
// closeness, when given, receives how near the call came to a rounding
// boundary: the least, over its extended operations and its stores to a
// double, of the distance of the exact result from the nearest midpoint
// between two neighbouring results, in units in the last place of the
// rounded one. 0 is an exact tie; 0.5 means every rounding was exact (or
// the call rounded nothing). The worst cases of a run are those with the
// least closeness.
Outcome evaluate(const Call& call, uint64_t missing_value, double* closeness = nullptr);

// Status codes.
inline constexpr uint32_t kStatusOk = 0;
inline constexpr uint32_t kStatusMissingOperand = 0x1D801;
inline constexpr uint32_t kStatusInvalidArgument = 0x1D804;

// The store rounding used by the model, exposed for testing: the bits of the
// double nearest (ties to even, subnormals included, overflow to infinity) to
// (-1)^negative * significand * 2^exponent, an extended value (at most 64
// significant bits) given exactly.
uint64_t store_as_double(bool negative, uint64_t significand, int exponent);

}  // namespace kav::ref
