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
// before a zero divisor, which is rejected without marking the block.
#include "numeric/functions.h"
#include "numeric/model.h"

namespace kav {

Status num_mod(ArgBlock* block, double* result) {
    using model::ext;
    std::uint64_t x = load_bits(first_arg(block));
    std::uint64_t y = load_bits(second_arg(block));
    if (is_missing(x) || is_missing(y)) return fail_missing(result);
    if (is_zero_bits(y)) return fail_invalid(result);

    ext dividend = model::load(x);
    ext divisor = model::load(y);
    ext q = dividend / divisor;
    ext t = model::round_integral(q, model::Rounding::TowardZero);  // floor for q > 0, else ceiling
    model::store_result(result, dividend - divisor * t);
    return RC_OK;
}

}  // namespace kav
