// The forms of a vector row of the columns, written once over the lanes
// type L of a width (numeric/lanes/lanes.h) and its family's column states;
// each width is its lanes adapter and a small file that says
//
//   #define KAV_LANES_TARGET KAV_AVX2
//   #include "numeric/arch/x86_64/lanes_avx2.h"
//   ...
//   KAV_LANE_ROW(Avx2Width, X86_64Row<LanesAvx2>)
//
// which gives LaneRow<Avx2Width> (api/lane_row.h) its functions. The parts
// of a row (RowParts: the family's, api/arch/x86_64/column_state.h): Lanes;
// LaneState, the floating-point state set for the lanes' arithmetic;
// ModelState, the state set for the model's leftover values; SHORT, the
// column length from which setting them pays. The adapter gives, besides
// the lane forms' operations, a column's lane mask (Mask: missing_mask,
// mask_of, mask_lt, mask_or, mask_bits, mask_select, mask_clear,
// mask_store_status, store_ok_status) and a column's last lanes (Part,
// WHOLE, tail, and load and store of a Part).
//
// The forms, each with the exactness argument of its lane form, which holds
// lane by lane whatever the width:
//   - ceiling, floor, snap and the integer part: IntegerLanes
//     (numeric/lanes/integer_lanes.h) on every lane, missing lanes computed
//     as +0 (no NaN meets a comparison) and written as the missing value;
//   - the square root: SqrtLanes (sqrt_lanes.h), the model for the lanes
//     that are missing, negative or doubtful;
//   - the reciprocal: RecipLanes (recip_lanes.h), the model for the lanes
//     outside its range or doubtful, queued;
//   - rounding to a unit whose multiple is n / m (0.01, 1, 0.05, 0.1, 0.25,
//     0.5, 0.001, ...: numeric/direct/unit_constants.h), to an integral unit (5,
//     1000, ...), to a unit of the decimal clean-up (0.3, 2.5, ...), and
//     without a unit: HundredthLanes (hundredth_lanes.h), missing values in
//     the lanes too; the lanes it leaves go to the scalar direct form with
//     the unit's constants made once (round_direct), and what that leaves to
//     the model;
//   - every other unit (1/m with m above 2^10) the model value by value
//     under its state; short columns value by value through the functions of
//     one value, and a unit that is no unit as the functions of one value
//     compute it, under the model's state.
// The lanes run under LaneState (on x86-64 the default MXCSR: the rounding
// instructions take their direction from the instruction), the leftovers
// under ModelState; both are put back as they were after the column.
//
// The library's sources are built with -ffp-contract=off (api/sources.txt),
// but R builds them with its own flags, under which GCC may fuse a product
// and a sum even between intrinsics: every fused operation the forms mean is
// written as one (fma, fnma, fms), and the arguments beside the lane forms
// allow for the few products that a compiler could still fuse with a sum
// (each such fusion only removes a rounding far inside the margins).
#pragma once

#include <kavwumod/kavwumod.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "api/direct_columns.h"
#include "api/ending.h"
#include "api/lane_row.h"
#include "numeric/composed.h"
#include "numeric/lanes/hundredth_lanes.h"
#include "numeric/lanes/integer_lanes.h"
#include "numeric/lanes/recip_lanes.h"
#include "numeric/lanes/sqrt_lanes.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

namespace {

// The parts of a width's row (the width's file says, by KAV_LANE_ROW).
template <class Width>
struct RowParts;

// How a column of one unit rounds in lanes (hundredth_lanes.h): the count
// divided back by m (n / m units, and rounding without a unit, where m is
// 1), multiplied back (integral units), or multiplied back with the decimal
// clean-up.
enum class Route { Divide, Multiply, CleanUp };

struct UnitRoute {
    Route route;
    std::uint64_t divisor;  // m, for Route::Divide
    direct::UnitConstants constants;  // the unit's constants, for the operands the lanes leave
};

// Rounding without a unit: the unit 1, its count its multiple.
inline constexpr UnitRoute ONE_ROUTE{Route::Divide, 1, direct::NO_UNIT};

// The route of a valid unit, from its constants made once for the column
// with the model's own operations under the model's state
// (numeric/direct/unit_constants.h); false for a unit that no vector form takes
// (1/m with m above 2^10).
template <class ModelState>
bool unit_route(std::uint64_t unit, UnitRoute& out) {
    direct::UnitConstants constants;
    {
        [[maybe_unused]] ModelState state;
        constants = direct_unit::unit_constants(unit);
    }
    switch (constants.back) {
    case direct::Back::Divide: out = {Route::Divide, constants.divisor, constants}; return true;
    case direct::Back::Count: out = {Route::Divide, 1, constants}; return true;
    case direct::Back::Multiply: out = {Route::Multiply, 0, constants}; return true;
    case direct::Back::CleanUp: out = {Route::CleanUp, 0, constants}; return true;
    case direct::Back::Model: break;
    }
    return false;
}

// Lanes of a column that the vector form leaves wait here, with their
// operands (the result may be stored over them), so that the scalar forms'
// long chains do not break into the vector loop at every turn.
class DoubtfulQueue {
public:
    // The lanes set in `slow` of the `lanes` at x[i], after what waits when
    // there is no room for them.
    template <class Scalar>
    void add(unsigned slow, int lanes, size_t i, const double* x, Scalar& scalar) {
        if (waiting_ + static_cast<size_t>(lanes) > SIZE) drain(scalar);
        for (int k = 0; k < lanes; ++k) {
            if ((slow >> k & 1) == 0) continue;
            at_[waiting_] = i + static_cast<size_t>(k);
            x_[waiting_++] = item(x, i + static_cast<size_t>(k));
        }
    }
    // scalar(x, at) for every lane waiting.
    template <class Scalar>
    void drain(Scalar& scalar) {
        for (size_t q = 0; q < waiting_; ++q) scalar(x_[q], at_[q]);
        waiting_ = 0;
    }

private:
    static constexpr size_t SIZE = 64;
    size_t waiting_ = 0;
    size_t at_[SIZE];
    double x_[SIZE];
};

template <class Parts>
struct LaneColumns {
    using L = typename Parts::Lanes;
    using V = typename L::V;
    using Mask = typename L::Mask;
    using LaneState = typename Parts::LaneState;
    using ModelState = typename Parts::ModelState;
    using Integer = IntegerLanes<L>;
    static constexpr int COUNT = L::COUNT;

    template <V (*F)(V)>
    KAV_LANES_TARGET static size_t integer(size_t n, const double* x, double* result, int32_t* status,
                                           const kav_options* options) {
        LaneState state;
        const V missing = L::splat_bits(missing_bits_of(options));
        size_t failed = 0;
        auto step = [&](const double* in, double* out, int32_t* st, typename L::Part part) KAV_LANES_TARGET {
            const V v = L::load(in, part);
            const Mask m = L::missing_mask(v);
            L::store(out, L::mask_select(m, missing, F(L::mask_clear(m, v))), part);
            failed += static_cast<size_t>(std::popcount(L::mask_bits(m)));
            if (st != nullptr) L::mask_store_status(st, m, KAV_MISSING_OPERAND, part);
        };
        size_t i = 0;
        for (; i + COUNT <= n; i += COUNT) step(x + i, result + i, status != nullptr ? status + i : nullptr, L::WHOLE);
        if (i < n) L::tail(n - i, x + i, result + i, status != nullptr ? status + i : nullptr, step);
        return failed;
    }

    // A short column value by value through the functions of one value,
    // which touch no state.
    static size_t sqrt(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
        if (n < Parts::SHORT) return by_value<kav_sqrt>(n, x, result, status, options);
        return sqrt_lanes(n, x, result, status, options);
    }
    KAV_LANES_TARGET static size_t sqrt_lanes(size_t n, const double* x, double* result, int32_t* status,
                                              const kav_options* options) {
        LaneState lanes;
        ModelState model;
        const Ending ending{missing_bits_of(options)};
        const V zero = L::zero(), one = L::splat(1.0);
        size_t failed = 0, i = 0;
        auto by_model = [&](double xi, size_t at) KAV_LANES_TARGET {
            double r;
            const Status st = fn::sqrt(BitsOperand{bits_of(xi)}, &r, ending);
            failed += put_value(result, status, at, r, st);
        };
        for (; i + COUNT <= n; i += COUNT) {
            const V v = L::load(x + i);
            // Missing and negative lanes (-0 is not negative) go to the model
            // too; they are computed on 1.0 meanwhile.
            const Mask odd = L::mask_or(L::missing_mask(v), L::mask_lt(v, zero));
            V doubtful;
            const V s = SqrtLanes<L>::sqrt(L::mask_select(odd, one, v), doubtful);
            const unsigned slow = L::mask_bits(L::mask_or(odd, L::mask_of(doubtful)));
            double operands[COUNT];
            if (slow != 0) [[unlikely]]
                L::store(operands, v);  // the result may be stored over them
            L::store(result + i, s);
            if (status != nullptr) L::store_ok_status(status + i);
            if (slow != 0) [[unlikely]] {
                for (int k = 0; k < COUNT; ++k)
                    if ((slow >> k & 1) != 0) by_model(operands[k], i + static_cast<size_t>(k));
            }
        }
        for (; i < n; ++i) by_model(item(x, i), i);
        return failed;
    }

    static size_t recip(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
        if (n < Parts::SHORT) return by_value<kav_recip>(n, x, result, status, options);
        return recip_lanes(n, x, result, status, options);
    }
    KAV_LANES_TARGET static size_t recip_lanes(size_t n, const double* x, double* result, int32_t* status,
                                               const kav_options* options) {
        LaneState lanes;
        ModelState model;
        const Ending ending{missing_bits_of(options)};
        const V one = L::splat(1.0);
        size_t failed = 0, i = 0;
        auto by_model = [&](double xi, size_t at) KAV_LANES_TARGET {
            double r;
            const Status st = fn::recip(BitsOperand{bits_of(xi)}, &r, ending);
            failed += put_value(result, status, at, r, st);
        };
        DoubtfulQueue queue;
        for (; i + COUNT <= n; i += COUNT) {
            const V v = L::load(x + i);
            const Mask odd = L::mask_of(RecipLanes<L>::outside(v));  // missing lanes among them
            V doubtful;
            const V r = RecipLanes<L>::recip(L::mask_select(odd, one, v), doubtful);
            const unsigned slow = L::mask_bits(L::mask_or(odd, L::mask_of(doubtful)));
            if (slow != 0) [[unlikely]]
                queue.add(slow, COUNT, i, x, by_model);
            L::store(result + i, r);
            if (status != nullptr) L::store_ok_status(status + i);
        }
        queue.drain(by_model);
        for (; i < n; ++i) by_model(item(x, i), i);
        return failed;
    }

    static size_t round1(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
        if (n < Parts::SHORT) return by_value<kav_round1>(n, x, result, status, options);
        return round<Route::Divide>(n, x, 1, ONE_ROUTE, result, status, options);
    }

    // Rounding to the unit of `way` (count 1: without a unit, way is
    // ONE_ROUTE) by its route's vector form.
    template <Route route>
    KAV_LANES_TARGET static size_t round(size_t n, const double* x, std::int32_t count, const UnitRoute& way,
                                         double* result, int32_t* status, const kav_options* options) {
        LaneState lanes;
        ModelState model;
        const std::uint64_t unit = way.constants.unit_bits;
        const std::uint64_t missing_bits = missing_bits_of(options);
        const Ending ending{missing_bits};
        const V missing_value = L::splat_bits(missing_bits);
        const V divisor = L::splat(static_cast<double>(way.divisor)), u = L::splat_bits(unit);
        const V inverse = L::splat(1.0 / __builtin_bit_cast(double, unit));  // under the lanes' state
        const V limit = HundredthLanes<L>::divide_limit(way.divisor);
        size_t failed = 0, i = 0;
        auto scalar = [&](double xi, size_t at) KAV_LANES_TARGET {
            double r;
            const Status st = round_direct(bits_of(xi), count, way.constants, &r, ending);
            failed += put_value(result, status, at, r, st);
        };
        DoubtfulQueue queue;
        for (; i + COUNT <= n; i += COUNT) {
            // Missing lanes are computed too (under the lanes' state, which
            // masks every exception and is put back with its flags), then
            // replaced: one test of the register for them and the doubtful.
            const V v = L::load(x + i);
            const Mask missing = L::missing_mask(v);
            V to_model;
            V r = route == Route::Multiply  ? HundredthLanes<L>::round_multiple(v, inverse, u, to_model)
                  : route == Route::CleanUp ? HundredthLanes<L>::round_clean_up(v, inverse, u, to_model)
                                            : HundredthLanes<L>::template round<false>(v, divisor, u, limit, to_model);
            const unsigned slow = L::mask_bits(L::mask_or(missing, L::mask_of(to_model)));
            if (slow != 0) [[unlikely]] {
                const unsigned odd = L::mask_bits(missing);
                if ((slow & ~odd) != 0) queue.add(slow & ~odd, COUNT, i, x, scalar);
                r = L::mask_select(missing, missing_value, r);
                failed += static_cast<size_t>(std::popcount(odd));
            }
            L::store(result + i, r);
            if (status != nullptr) L::mask_store_status(status + i, missing, KAV_MISSING_OPERAND);
        }
        queue.drain(scalar);
        for (; i < n; ++i) scalar(item(x, i), i);
        return failed;
    }

    // Rounding to a unit whose multiple only the model builds (1/m with m
    // above 2^10) by the model's own path, value by value under its state:
    // faster there than the direct form's count and the model's multiple.
    static size_t model_each(size_t n, const double* x, double u, double* result, int32_t* status,
                             const kav_options* options) {
        ModelState model;
        const Ending ending{missing_bits_of(options)};
        return each_value(n, result, status,
                          [&](size_t i, double* r) { return fn::round(Args{item_bits(x, i), bits_of(u)}, r, ending); });
    }

    static size_t round_ns(size_t n, const double* x, double u, double* result, int32_t* status,
                           const kav_options* options) {
        const std::uint64_t unit = bits_of(u);
        if (n < Parts::SHORT) return pairs_ns<kav_round>(n, x, u, result, status, options);
        if (!direct::is_valid_unit(unit)) return round_each<ModelState>(n, x, nullptr, u, result, status, options);
        UnitRoute way;
        if (!unit_route<ModelState>(unit, way)) return model_each(n, x, u, result, status, options);
        switch (way.route) {
        case Route::Divide: return round<Route::Divide>(n, x, 2, way, result, status, options);
        case Route::Multiply: return round<Route::Multiply>(n, x, 2, way, result, status, options);
        case Route::CleanUp: break;
        }
        return round<Route::CleanUp>(n, x, 2, way, result, status, options);
    }
};

}  // namespace

// A width's row: its parts' columns (KAV_LANE_ROW says which parts).
template <class Width>
using Columns = LaneColumns<RowParts<Width>>;

template <class Width>
size_t LaneRow<Width>::ceil(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return Columns<Width>::template integer<Columns<Width>::Integer::ceil>(n, x, result, status, options);
}
template <class Width>
size_t LaneRow<Width>::floor(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return Columns<Width>::template integer<Columns<Width>::Integer::floor>(n, x, result, status, options);
}
template <class Width>
size_t LaneRow<Width>::snap(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return Columns<Width>::template integer<Columns<Width>::Integer::snap>(n, x, result, status, options);
}
template <class Width>
size_t LaneRow<Width>::int_part(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return Columns<Width>::template integer<Columns<Width>::Integer::int_part>(n, x, result, status, options);
}
template <class Width>
size_t LaneRow<Width>::sqrt(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return Columns<Width>::sqrt(n, x, result, status, options);
}
template <class Width>
size_t LaneRow<Width>::recip(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return Columns<Width>::recip(n, x, result, status, options);
}
template <class Width>
size_t LaneRow<Width>::round1(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    return Columns<Width>::round1(n, x, result, status, options);
}
template <class Width>
size_t LaneRow<Width>::round_ns(size_t n, const double* x, double u, double* result, int32_t* status,
                                const kav_options* options) {
    return Columns<Width>::round_ns(n, x, u, result, status, options);
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api

// The row of the width Width, whose parts (lanes type and family states) are
// Parts: LaneRow<Width>'s functions, defined here for the table that names
// them.
#define KAV_LANE_ROW(Width, ...)                                      \
    namespace kav::inline KAV_MODEL_NAMESPACE::api {                  \
    namespace {                                                       \
    template <>                                                       \
    struct RowParts<Width> : __VA_ARGS__ {};                          \
    }                                                                 \
    template struct LaneRow<Width>;                                   \
    }
