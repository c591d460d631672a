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
// The result is computed on the magnitudes, |x| - |y| * floor(|x| / |y|),
// and takes the sign of x: every rounding to nearest is symmetric, so this
// is x - y * t step for step with the signs taken out (t's sign is that of
// x / y, the product's that of x), and the directed step only ever floors a
// value >= 0. An exact zero is +0, as the difference of equal values is.
#pragma once

#include "frame/missing.h"
#include "numeric/ending.h"

namespace kav::inline KAV_MODEL_NAMESPACE::fn {

template <class Args, class Ending>
[[gnu::always_inline]] inline Status mod(const Args& args, double* result, const Ending& ending) {
    const auto dividend = args.first();
    const auto divisor = args.second();
    std::uint64_t x = dividend.bits();
    std::uint64_t y = divisor.bits();
    if (is_missing(x) || is_missing(y)) return ending.missing(result);
    if (is_zero_bits(y)) return ending.invalid(result);

    model::ext a = model::magnitude(dividend.value());
    model::ext b = model::magnitude(divisor.value());
    model::ext t = model::round_integral(a / b, model::Rounding::Down);
    std::uint64_t r = model::double_bits(a - b * t);
    store_bits(result, is_zero_bits(r) ? 0 : r ^ (x & SIGN_MASK));
    return RC_OK;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::fn
