// The floating-point state of a column on x86-64, set once per column and
// put back exactly as it was afterwards (api/arch/x86_64/columns.cpp and the
// rows of its forms in their own files); and what the rounding columns of
// every vector row share: a unit's route and constants, made once per
// column, and the scalar forms for the lanes the vector forms leave.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/direct_columns.h"
#include "api/ending.h"

#include "numeric/round_unit.h"
#include "numeric/direct/round_unit.h"
#include "numeric/direct/unit_form.h"
#include "numeric/arch/x86/fp_control.h"
#include "numeric/arch/x86_64/processor.h"

namespace kav::api {

namespace {

// Columns shorter than this go value by value through the functions of one
// value (see above).
constexpr size_t SHORT_COLUMN = 64;

// The x87 environment for a column: saved whole, then all exceptions masked,
// rounding to nearest, 64-bit precision; restored whole at the end.
class X87Column {
public:
    X87Column() {
        asm volatile("fnstenv %0" : "=m"(saved_));
        const std::uint16_t word = COLUMN_WORD;
        asm volatile("fldcw %0" : : "m"(word));
    }
    ~X87Column() { asm volatile("fldenv %0" : : "m"(saved_)); }
    X87Column(const X87Column&) = delete;
    X87Column& operator=(const X87Column&) = delete;

private:
    static constexpr std::uint16_t COLUMN_WORD = 0x037F;
    unsigned char saved_[28];
};

// The MXCSR for a column: saved, then the default; restored at the end.
class SseColumn {
public:
    SseColumn() {
        saved_ = mxcsr();
        load_mxcsr(MXCSR_DEFAULT);
    }
    ~SseColumn() { load_mxcsr(saved_); }
    SseColumn(const SseColumn&) = delete;
    SseColumn& operator=(const SseColumn&) = delete;

private:
    std::uint32_t saved_;
};

// How a column of one unit rounds in lanes (hundredth_lanes.h): the count
// divided back by m (n / m units, and rounding without a unit, where m is
// 1), multiplied back (integral units), or multiplied back with the decimal
// clean-up.
enum class Route { Divide, Multiply, CleanUp };

struct UnitRoute {
    Route route;
    std::uint64_t divisor;  // m, for Route::Divide
    direct::UnitForm form;  // the unit's constants, for the operands the lanes leave
};

// The route of a valid unit, from its constants made once for the column
// with the model's own operations under the column's x87 word
// (numeric/direct/unit_form.h); false for a unit that no vector form takes
// (1/m with m above 2^10).
inline bool unit_route(std::uint64_t unit, UnitRoute& out) {
    direct::UnitForm form;
    {
        X87Column state;
        form = direct_unit::unit_form(unit);
    }
    switch (form.back) {
    case direct::Back::Divide: out = {Route::Divide, form.divisor, form}; return true;
    case direct::Back::Count: out = {Route::Divide, 1, form}; return true;
    case direct::Back::Multiply: out = {Route::Multiply, 0, form}; return true;
    case direct::Back::CleanUp: out = {Route::CleanUp, 0, form}; return true;
    case direct::Back::Model: break;
    }
    return false;
}

// Rounding without a unit: the unit 1, its count its multiple.
inline constexpr UnitRoute ONE_ROUTE{Route::Divide, 1, direct::NO_UNIT};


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

}  // namespace

}  // namespace kav::api
