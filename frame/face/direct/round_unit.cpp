// Rounding to a unit as the host calls it, in the soft model's build (it
// stands in for frame/face/round_unit.cpp there): the direct form of
// numeric/direct/round_unit.h for rounding without a unit and for the
// common units, whose constants are compiled in; the model for the rest and
// for every failure, in the model's order.
#include "numeric/direct/unit_form.h"

#include "frame/face/num.h"

namespace kav {

namespace {

// Out of line, so that the model's frame is not set up on every call.
[[gnu::noinline]] Status round_by_model(ArgBlock* block, double* result) {
    return fn::round(BlockArgs{block}, result, HostEnding{block});
}

// A count whose multiple only the model's multiply_back builds.
[[gnu::noinline]] Status multiple_by_model(ArgBlock* block, double* result, std::uint64_t n, std::uint64_t unit_bits,
                                           bool negative) {
    std::uint64_t bits = 0;
    if (!direct_unit::model_multiple(n, unit_bits, negative, bits)) return HostEnding{block}.rejected(result);
    store_bits(result, bits);
    return RC_OK;
}

// One value's direct rounding to the unit of `form`; the model where it
// declines. Inlined twice below, so that rounding without a unit is built
// with its constants known.
[[gnu::always_inline]] inline Status round_direct(ArgBlock* block, double* result, std::uint64_t x,
                                                  const direct::UnitForm& form) {
    std::uint64_t bits = 0, n = 0;
    switch (direct::round_bits(x, form, bits, n)) {
    case direct::Decision::Result: store_bits(result, bits); return RC_OK;
    case direct::Decision::CountOnly: return multiple_by_model(block, result, n, form.unit_bits, x > SIGN_MASK);
    case direct::Decision::Model: break;
    }
    return round_by_model(block, result);
}

}  // namespace

Status num_round(ArgBlock* block, double* result) {
    const BlockArgs args{block};
    const std::int32_t count = args.count();
    const std::uint64_t x = args.first().bits();
    // The unit is read only after x is known not missing, as the model reads it.
    if (!is_missing(x)) {
        if (count == 1) return round_direct(block, result, x, direct::NO_UNIT);
        if (count == 2) {
            if (const direct::UnitForm* form = direct::common_unit(args.second().bits()))
                return round_direct(block, result, x, *form);
        }
    }
    return round_by_model(block, result);
}

}  // namespace kav
