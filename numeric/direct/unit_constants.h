// A unit's constants for the direct rounding (round_unit.h) for any unit,
// the way back chosen by the model's own operations exactly as its
// multiply_back chooses it (numeric/round_unit.h); and the model's
// multiply_back for the counts whose way back is the model's. Built in each
// model's translation units.
#pragma once

#include "numeric/direct/round_unit.h"
#include "numeric/round_unit.h"

namespace kav::inline KAV_MODEL_NAMESPACE::direct_unit {

using direct::Back;
using direct::UnitConstants;

inline constexpr std::uint64_t DIVISOR_LIMIT = 0x4090'0000'0000'0000;  // 2^10, the largest m of Divide

// The constants of a valid unit (normal, positive): from the table of common
// units, else from the unit's bits (direct::constants_from_bits), else (or with
// `table` false, always) computed here with the model's operations.
inline UnitConstants unit_constants(std::uint64_t unit_bits, bool table = true) {
    if (table) {
        if (const UnitConstants* constants = direct::common_unit(unit_bits)) return *constants;
        UnitConstants constants;
        if (direct::constants_from_bits(unit_bits, constants)) return constants;
    }
    using namespace fn::rounding;
    const ext u = model::load(unit_bits);
    if (u > 1) return direct::make_constants(unit_bits, floor_of(u) == u ? Back::Multiply : Back::CleanUp);
    if (u == 1) return direct::make_constants(unit_bits, Back::Count);
    const ext reciprocal = 1 / u;
    const ext g = snap_tolerance(reciprocal);
    const ext m = floor_of(reciprocal + g);
    const std::uint64_t md = model::double_bits(m);
    if (m + g >= reciprocal && md <= DIVISOR_LIMIT) {
        const std::uint64_t divisor = direct::significand(md) >> (-direct::last_bit_power(md));
        return direct::make_constants(unit_bits, Back::Divide, divisor);
    }
    return direct::make_constants(unit_bits, m + g >= reciprocal ? Back::Model : Back::CleanUp);
}

// The multiple of the count n by the model's multiply_back, signed and
// stored; false when it leaves the double range (the call is then rejected).
inline bool model_multiple(std::uint64_t n, std::uint64_t unit_bits, bool negative, std::uint64_t& out) {
    model::ext v = fn::rounding::multiply_back(model::load(direct::integer_bits(n)), unit_bits);
    if (negative) v = v * model::ext(-1);
    if (model::store_overflows(v)) return false;
    out = model::double_bits(v);
    return true;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::direct_unit
