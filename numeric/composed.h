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

// f(operands...) out of line, the operands passed as values (in registers
// where they fit): f is a function object with no state, such as a lambda
// that captures nothing, so that the call path builds nothing in memory.
template <class F, class... Operands>
[[gnu::noinline]] Status out_of_line(F f, Operands... operands) {
    return f(operands...);
}

// The model's rounding, as such a function object; and the model's multiple
// of a count n of units (direct::round_bits's CountOnly), signed and stored,
// or the rejection of one that leaves the double range.
inline constexpr auto ROUND_BY_MODEL = [](const auto& args, double* result, const auto& ending) {
    return fn::round(args, result, ending);
};
inline constexpr auto MULTIPLE_BY_MODEL = [](std::uint64_t n, std::uint64_t unit_bits, bool negative, double* result,
                                             const auto& ending) {
    std::uint64_t bits = 0;
    if (!direct_unit::model_multiple(n, unit_bits, negative, bits)) return ending.rejected(result);
    store_bits(result, bits);
    return RC_OK;
};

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
            return out_of_line(MULTIPLE_BY_MODEL, n, constants.unit_bits, x > SIGN_MASK, result, ending);
        case direct::Decision::Model: break;
        }
    }
    return out_of_line(ROUND_BY_MODEL, args, result, ending);
}

// The same with the unit's constants made for the call: from the compiled-in
// table of common units, else from the unit's bits
// (numeric/direct/unit_constants.h; nothing is kept between calls). The unit
// is read only after x is known not missing, as the model reads it. The
// constants from the bits are made in line or out of line (UnitsFromBits),
// out of line so that the common units' path keeps no room for them: the
// room on the stack costs the common units' path about as much as the call
// costs the others (some 5% each). The host's faces, whose calls are mostly
// the common units, take them out of line; the C library's kav_round and
// its columns of a unit per value, called with any unit, in line.
enum class UnitsFromBits : bool { OutOfLine, InLine };

inline constexpr auto ROUND_FROM_BITS = [](const auto& args, std::uint64_t unit, double* result, const auto& ending) {
    return direct_round(args, direct_unit::unit_constants(unit), result, ending);
};

template <UnitsFromBits from_bits = UnitsFromBits::OutOfLine, class Args, class Ending>
[[gnu::always_inline]] inline Status direct_round(const Args& args, double* result, const Ending& ending) {
    if (!is_missing(args.first().bits())) {
        if (args.count() == 1) return direct_round(args, direct::NO_UNIT, result, ending);
        const std::uint64_t unit = args.second().bits();
        if (const direct::UnitConstants* constants = direct::common_unit(unit))  // valid units only
            return direct_round(args, *constants, result, ending);
        if (direct::is_valid_unit(unit)) {
            if constexpr (from_bits == UnitsFromBits::OutOfLine) {
                return out_of_line(ROUND_FROM_BITS, args, unit, result, ending);
            } else {
                return direct_round(args, direct_unit::unit_constants(unit), result, ending);
            }
        }
    }
    return out_of_line(ROUND_BY_MODEL, args, result, ending);
}

template <UnitsFromBits from_bits = UnitsFromBits::OutOfLine, class Args, class Ending>
[[gnu::always_inline]] inline Status round(const Args& args, double* result, const Ending& ending) {
    if constexpr (model::DIRECT_FORMS_FIRST) {
        return direct_round<from_bits>(args, result, ending);
    } else {
        return fn::round(args, result, ending);
    }
}

// --- The other functions -------------------------------------------------------------

// decide(bits) is the direct form, which writes the result's bits and says
// whether it decided; by_model(operand, result, ending) the model's function.
template <class Decide, class Model, class Operand, class Ending>
[[gnu::always_inline]] inline Status direct_first(Decide decide, Model by_model, const Operand& operand, double* result,
                                                  const Ending& ending) {
    if constexpr (model::DIRECT_FORMS_FIRST) {
        std::uint64_t bits;
        if (!decide(bits)) return out_of_line(by_model, operand, result, ending);
        store_bits(result, bits);
        return RC_OK;
    } else {
        return by_model(operand, result, ending);
    }
}

// The remainder: the direct form declines missing operands, a zero divisor
// and what it cannot decide (numeric/direct/remainder.h).
template <class Args, class Ending>
[[gnu::always_inline]] inline Status mod(const Args& args, double* result, const Ending& ending) {
    return direct_first([&](std::uint64_t& bits) { return direct::mod_bits(args.first().bits(), args.second().bits(), bits); },
                        [](const Args& a, double* r, const Ending& e) { return fn::mod(a, r, e); }, args, result, ending);
}

// The square root: the direct form declines negative and missing operands.
template <class X, class Ending>
[[gnu::always_inline]] inline Status sqrt(const X& value, double* result, const Ending& ending) {
    return direct_first([&](std::uint64_t& bits) { return direct::sqrt_bits(value.bits(), bits); },
                        [](const X& v, double* r, const Ending& e) { return fn::sqrt(v, r, e); }, value, result, ending);
}

// The reciprocal: the direct form declines zeros, subnormal and missing
// operands, and reciprocals that would be subnormal.
template <class X, class Ending>
[[gnu::always_inline]] inline Status recip(const X& value, double* result, const Ending& ending) {
    return direct_first([&](std::uint64_t& bits) { return direct::recip_bits(value.bits(), bits); },
                        [](const X& v, double* r, const Ending& e) { return fn::recip(v, r, e); }, value, result, ending);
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
