// The floating-point state of a column on x86-64, set once per column and
// put back exactly as it was afterwards (api/arch/x86_64/columns.cpp and the
// vector rows, each in a file of its own), and the parts of the vector rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/model.h"
#include "numeric/arch/x86/fp_control.h"
#include "numeric/arch/x86_64/processor.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

namespace {

// Columns shorter than this go value by value through the functions of one
// value, which touch no floating-point state: saving the x87 environment
// and putting it back costs about as much as a hundred values.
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

// The parts of a vector row of this family (api/lane_row_columns.h): lanes
// of the lanes type L under the default MXCSR, the x87 model's leftovers
// under the x87 state of the columns, value by value below SHORT_COLUMN.
template <class L>
struct X86_64Row {
    using Lanes = L;
    using LaneState = SseColumn;
    using ModelState = X87Column;
    static constexpr size_t SHORT = SHORT_COLUMN;
};

}  // namespace

// The vector rows of the x86-64 table (api/lane_row.h's LaneRow): AVX2 and
// FMA, four lanes (columns_avx2.cpp); AVX-512 F, DQ and VL, eight
// (columns_avx512.cpp).
struct Avx2Width;
struct Avx512Width;

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api
