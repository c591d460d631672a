// Each function of one value composed once with its direct form: the direct
// form (numeric/direct/) where it decides, and where it does not, and for
// every failure, the model's function (numeric/*.h), in the model's order of
// tests and with its results. Templates over the operands and endings of
// the face that calls them (numeric/operands.h), as the model's functions
// are, so that every face is one line per function: the native modules'
// (frame/face/native.cpp), the C library's functions of one value
// (api/values.cpp), and the columns' values that their loops leave
// (api/direct_columns.h, api/lane_row_columns.h).
//
// The model runs out of line (out_of_line): its frame, with its extended
// values and the registers it saves, is then set up only on the calls that
// reach it, and the direct form's path stays short.
//
// A model says which composition its functions of one value prefer
// (DIRECT_FORMS_FIRST, numeric/arch/MODEL/extended.h): the soft model takes
// the direct forms first; the x87 model keeps its own path, which
// composed::F then is. Rounding by direct_round takes the direct form first
// in either model: the columns that have made a unit's constants, or that
// run a unit per value under their own x87 state, use it so.
#pragma once

#include <cstdint>

#include "numeric/integer.h"
#include "numeric/remainder.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"
#include "numeric/direct/integer.h"
#include "numeric/direct/recip.h"
#include "numeric/direct/remainder.h"
#include "numeric/direct/round_unit.h"
#include "numeric/direct/sqrt.h"
#include "numeric/direct/unit_constants.h"

namespace kav::inline KAV_MODEL_NAMESPACE::composed {

// f() out of line.
template <class F>
[[gnu::noinline]] Status out_of_line(F f) {
    return f();
}

// --- Rounding to a unit --------------------------------------------------------------

// x (args.first()) rounded to the unit whose constants are `constants`: the
// direct form's decision (direct::round_bits) for a present x, the model's
// multiply_back for a count that the form hands back, the model's whole
// call for what it leaves and for a missing x. `constants` are args' own unit's
// (a valid one), or direct::NO_UNIT for rounding without a unit.
template <class Args, class Ending>
[[gnu::always_inline]] inline Status direct_round(const Args& args, const direct::UnitConstants& constants, double* result,
                                                  const Ending& ending) {
    const std::uint64_t x = args.first().bits();
    if (!is_missing(x)) {
        std::uint64_t bits = 0, n = 0;
        switch (direct::round_bits(x, constants, bits, n)) {
        case direct::Decision::Result: store_bits(result, bits); return RC_OK;
        case direct::Decision::CountOnly:
            return out_of_line([n, unit = constants.unit_bits, negative = x > SIGN_MASK, result, ending] {
                std::uint64_t multiple = 0;
                if (!direct_unit::model_multiple(n, unit, negative, multiple)) return ending.rejected(result);
                store_bits(result, multiple);
                return RC_OK;
            });
        case direct::Decision::Model: break;
        }
    }
    return out_of_line([args, result, ending] { return fn::round(args, result, ending); });
}

// The same with the unit's constants made for the call: from the compiled-in
// table of common units, else from the unit's bits (numeric/direct/unit_constants.h;
// nothing is kept between calls). The unit is read only after x is known not
// missing, as the model reads it.
template <class Args, class Ending>
[[gnu::always_inline]] inline Status direct_round(const Args& args, double* result, const Ending& ending) {
    if (!is_missing(args.first().bits())) {
        if (args.count() == 1) return direct_round(args, direct::NO_UNIT, result, ending);
        const std::uint64_t unit = args.second().bits();
        if (direct::is_valid_unit(unit)) {
            direct::UnitConstants made;
            const direct::UnitConstants* constants = direct::common_unit(unit);
            if (constants == nullptr) {
                made = direct_unit::unit_constants(unit);
                constants = &made;
            }
            return direct_round(args, *constants, result, ending);
        }
    }
    return out_of_line([args, result, ending] { return fn::round(args, result, ending); });
}

template <class Args, class Ending>
[[gnu::always_inline]] inline Status round(const Args& args, double* result, const Ending& ending) {
    if constexpr (model::DIRECT_FORMS_FIRST) {
        return direct_round(args, result, ending);
    } else {
        return fn::round(args, result, ending);
    }
}

// --- The other functions -------------------------------------------------------------

// decide(bits) is the direct form, which writes the result's bits and says
// whether it decided; by_model() the model's function.
template <class Decide, class Model>
[[gnu::always_inline]] inline Status direct_first(Decide decide, double* result, Model by_model) {
    if constexpr (model::DIRECT_FORMS_FIRST) {
        std::uint64_t bits;
        if (!decide(bits)) return out_of_line(by_model);
        store_bits(result, bits);
        return RC_OK;
    } else {
        return by_model();
    }
}

// The remainder: the direct form declines missing operands, a zero divisor
// and what it cannot decide (numeric/direct/remainder.h).
template <class Args, class Ending>
[[gnu::always_inline]] inline Status mod(const Args& args, double* result, const Ending& ending) {
    return direct_first([&](std::uint64_t& bits) { return direct::mod_bits(args.first().bits(), args.second().bits(), bits); },
                        result, [args, result, ending] { return fn::mod(args, result, ending); });
}

// The square root: the direct form declines negative and missing operands.
template <class X, class Ending>
[[gnu::always_inline]] inline Status sqrt(const X& value, double* result, const Ending& ending) {
    return direct_first([&](std::uint64_t& bits) { return direct::sqrt_bits(value.bits(), bits); }, result,
                        [value, result, ending] { return fn::sqrt(value, result, ending); });
}

// The reciprocal: the direct form declines zeros, subnormal and missing
// operands, and reciprocals that would be subnormal.
template <class X, class Ending>
[[gnu::always_inline]] inline Status recip(const X& value, double* result, const Ending& ending) {
    return direct_first([&](std::uint64_t& bits) { return direct::recip_bits(value.bits(), bits); }, result,
                        [value, result, ending] { return fn::recip(value, result, ending); });
}

// An integer function by its direct form (numeric/direct/integer.h), which
// decides every present operand: the model is never needed but for its own
// path where the model keeps it.
template <std::uint64_t (*form)(std::uint64_t, unsigned), class X, class Ending, class Model>
[[gnu::always_inline]] inline Status integer(const X& value, double* result, const Ending& ending, Model by_model) {
    if constexpr (model::DIRECT_FORMS_FIRST) {
        const std::uint64_t bits = value.bits();
        const unsigned row = direct::row_of(bits);  // MISSING_ROW exactly for a missing value
        if (row == direct::MISSING_ROW) return ending.missing(result);
        store_bits(result, form(bits, row));
        return RC_OK;
    } else {
        return by_model();
    }
}

template <class X, class Ending>
[[gnu::always_inline]] inline Status ceil(const X& value, double* result, const Ending& ending) {
    return integer<direct::ceil_at>(value, result, ending, [&] { return fn::ceil(value, result, ending); });
}
template <class X, class Ending>
[[gnu::always_inline]] inline Status floor(const X& value, double* result, const Ending& ending) {
    return integer<direct::floor_at>(value, result, ending, [&] { return fn::floor(value, result, ending); });
}
template <class X, class Ending>
[[gnu::always_inline]] inline Status snap(const X& value, double* result, const Ending& ending) {
    return integer<direct::snap_at>(value, result, ending, [&] { return fn::snap(value, result, ending); });
}
template <class X, class Ending>
[[gnu::always_inline]] inline Status int_part(const X& value, double* result, const Ending& ending) {
    return integer<direct::int_at>(value, result, ending, [&] { return fn::int_part(value, result, ending); });
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::composed
