// Operands and endings: what a numeric function needs from the face that
// calls it.
//
// The functions themselves (value.h, integer.h, remainder.h, round_unit.h,
// trunc_len.h) are written once, as templates over
//   - their operands: an Operand gives a double's bits, for the missing and
//     domain tests, and its value in the model, loaded only after those
//     tests (a signalling NaN must never reach the floating-point unit);
//   - their ending on failure: an Ending writes the missing value to the
//     result and returns the status. missing() is a missing operand,
//     invalid() an argument outside the domain, rejected() the same for
//     the functions whose host also marks the argument block.
// The host's face (frame/face/, with HostEnding of frame/calling.h) and the
// library's face (api/ending.h) each bring their own.
#pragma once

#include <cstdint>

#include "numeric/double_bits.h"
#include "numeric/status.h"
#include "numeric/model.h"

namespace kav::inline KAV_MODEL_NAMESPACE {

// A double given by its bits.
struct BitsOperand {
    std::uint64_t value_bits;
    std::uint64_t bits() const { return value_bits; }
    model::ext value() const { return model::load(value_bits); }
};

// A double in memory, read where it lies: its bits for the tests, then
// loaded straight from there into the model. On 32-bit x86 this keeps a
// double that the caller stored in one piece from being copied in two
// halves and loaded in one, which stalls the processor.
struct MemoryOperand {
    const void* at;
    std::uint64_t bits() const { return load_bits(at); }
    model::ext value() const { return model::load_from(at); }
};

}  // namespace kav::inline KAV_MODEL_NAMESPACE
