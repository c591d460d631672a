// The operand of the host's single-value calling form, by processor
// (frame/calling.h, frame/face/num.h).
//
// On the 32-bit host a double argument is eight bytes on the stack, and the
// module takes them as a record of two words: that keeps the compiler from
// moving the double through the x87, which would quieten a signalling NaN
// before the missing test sees it, and from copying it to another slot in
// two halves before loading it in one, which stalls the processor; the
// arithmetic loads it where the caller put it (MemoryOperand). Elsewhere the
// double arrives in a register that holds its bits unchanged.
#pragma once

#include <cstdint>

#include "numeric/double_bits.h"
#include "numeric/operands.h"

namespace kav {

#if defined(__i386__)
struct ValueArg {
    std::uint32_t words[2];
};
static_assert(sizeof(ValueArg) == 8);
inline std::uint64_t value_bits(const ValueArg& value) { return load_bits(&value); }
#else
using ValueArg = double;
inline std::uint64_t value_bits(ValueArg value) { return __builtin_bit_cast(std::uint64_t, value); }
#endif

}  // namespace kav

namespace kav::inline KAV_MODEL_NAMESPACE {

#if defined(__i386__)
inline MemoryOperand value_operand(const ValueArg& value) { return {&value}; }
#else
inline BitsOperand value_operand(ValueArg value) { return {value_bits(value)}; }
#endif

}  // namespace kav::inline KAV_MODEL_NAMESPACE
