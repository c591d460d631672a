// Remainder of truncated division: x - y * t, t = x / y truncated toward zero.
//
// The quotient, the product and the difference are each rounded to a 64-bit
// significand. While |t| < 2^11 this is the exact remainder, with the sign of
// x; for larger quotients the product's rounding error shows in the result,
// which can then be zero, of the other sign, or as large as |y| (1E20 mod 3
// gives +0, 6.7E19 mod 7 gives -4). No tolerance is applied. A zero result is
// always +0.
//
// Both operands are read before either is tested; a missing operand comes
// before a zero divisor, which is invalid (the block is not marked).
//
// The quotient is truncated as s * floor(|q|), s its sign (that of x / y,
// read from the bits): the directed step then only ever floors, and a zero
// quotient keeps its sign, as truncation gives it. `Step` chooses how the
// step is taken (the model's own choice by default; see
// numeric/arch/x87/remainder_step.h).
#pragma once

#include "numeric/missing.h"
#include "numeric/operands.h"

namespace kav::inline KAV_MODEL_NAMESPACE::fn {

// The quotient truncated: s * floor(|q|), given q's sign s as +/-1.
struct ModelStep {
    static model::ext truncate(model::ext q, model::ext s) {
        return s * model::round_integral(model::magnitude(q), model::Rounding::Down);
    }
};

template <class Args, class Ending, class Step = ModelStep>
[[gnu::always_inline]] inline Status mod(const Args& args, double* result, const Ending& ending, Step = {}) {
    const auto dividend = args.first();
    const auto divisor = args.second();
    std::uint64_t x = dividend.bits();
    std::uint64_t y = divisor.bits();
    if (is_missing(x) || is_missing(y)) return ending.missing(result);
    if (is_zero_bits(y)) return ending.invalid(result);

    model::ext a = dividend.value();
    model::ext b = divisor.value();
    model::ext q = a / b;
    static constexpr std::uint64_t SIGN_OF[2] = {ONE_BITS, ONE_BITS | SIGN_MASK};
    model::ext s = model::load_from(&SIGN_OF[(x ^ y) >> 63]);  // the sign of q, from the bits
    model::ext t = Step::truncate(q, s);
    model::store_result(result, a - b * t);
    return RC_OK;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::fn
