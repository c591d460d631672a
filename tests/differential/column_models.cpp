// One model's functions for the column checker (column_models.h). Built once
// per model; KAV_COLUMN_MODEL names the function.
#include "tests/differential/column_models.h"

#include "api/ending.h"
#include "numeric/integer.h"
#include "numeric/remainder.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"

namespace kav::column_check {

// Runs one function of the model this file is built for on raw bit patterns and returns the
// result's bits with the status, so that both models' answers to the same call can be compared.
Outcome KAV_COLUMN_MODEL(Fn f, std::uint64_t x, std::uint64_t y) {
    const api::Ending ending{};
    double r = 0;
    Status s = 0;
    switch (f) {
    case Fn::Ceil: s = fn::ceil(BitsOperand{x}, &r, ending); break;
    case Fn::Floor: s = fn::floor(BitsOperand{x}, &r, ending); break;
    case Fn::Snap: s = fn::snap(BitsOperand{x}, &r, ending); break;
    case Fn::Int: s = fn::int_part(BitsOperand{x}, &r, ending); break;
    case Fn::Sqrt: s = fn::sqrt(BitsOperand{x}, &r, ending); break;
    case Fn::Recip: s = fn::recip(BitsOperand{x}, &r, ending); break;
    case Fn::Mod: s = fn::mod(api::Args{x, y, 2}, &r, ending); break;
    case Fn::Round: s = fn::round(api::Args{x, y, 2}, &r, ending); break;
    // The same call as Round with a count of 1; the caller's y is dropped for 0, so it cannot
    // affect the outcome.
    case Fn::Round1: s = fn::round(api::Args{x, 0, 1}, &r, ending); break;
    }
    // As bits, 0 and -0 differ and a NaN equals one with the same payload, which comparing doubles
    // would get the other way round.
    return {load_bits(&r), static_cast<std::int32_t>(s)};
}

}  // namespace kav::column_check
