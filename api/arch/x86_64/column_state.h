// The floating-point state of a column on x86-64, set once per column and
// put back exactly as it was afterwards (api/arch/x86_64/columns.cpp and the
// rows of its forms in their own files).
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/ending.h"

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

}  // namespace

}  // namespace kav::api
