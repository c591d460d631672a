// The tables of variants on x86-64 (the kind: numeric/variants.h): the native
// library's faces of one value (frame/face/arch/x86_64/variants.cpp) and the C
// library's columns (api/arch/x86_64/columns.cpp). This header gives them
// the rows of processors and the floating-point states a variant may assume.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/variants.h"
#include "numeric/arch/x86/fp_control.h"
#include "numeric/arch/x86_64/processor.h"

namespace kav {

// The rows of processors, the most capable first, each with the features
// its forms may use. The environment variable KAV_FORMS names one for the C
// library's columns; the build option KAV_FORMS (CMake) names one for the
// native library, which has no environment to read.
inline constexpr ProcessorRow PROCESSOR_ROWS[] = {
    {"avx512", FEATURE_SSE41 | FEATURE_AVX2_FMA | FEATURE_AVX512 | FEATURE_CHEAP_X87_WORDS, FEATURE_CHEAP_X87_WORDS},
    {"avx2", FEATURE_SSE41 | FEATURE_AVX2_FMA | FEATURE_CHEAP_X87_WORDS, FEATURE_CHEAP_X87_WORDS},
    {"sse41", FEATURE_SSE41 | FEATURE_CHEAP_X87_WORDS, FEATURE_CHEAP_X87_WORDS},
    {"baseline", 0},
};

// The features the forms may use: the processor's, less those outside the
// row named `forced` (null, empty or no row's name: nothing forced).
inline Features features_in_force(Features processor, const char* forced) {
    return features_in_force(processor, forced, PROCESSOR_ROWS);
}

// The floating-point state a variant assumes, by name.
enum class FpState : std::uint8_t {
    // Integer forms: read and write no floating-point state at all.
    None,
    // The x87 model itself: any x87 control word, which it leaves as the
    // model does (under the host's word unchanged; after a directed step
    // under any other, rounding to nearest with 64-bit precision).
    Model,
    // A form of one value that gives the model's results under the host's
    // x87 word (rounding to nearest, 64-bit precision, the precision
    // exception masked: kav::rounds_to_nearest) and loads no word. Its guard
    // tests the word on every call and takes the model's path under any
    // other, which leaves that word as the model does.
    HostWord,
    // The same, with the MXCSR's fields at their defaults too (its flags may
    // hold anything): forms whose double arithmetic rounds.
    HostWordDefaultMxcsr,
    // Columns that set the state they need once per column and put the
    // caller's back exactly afterwards: the x87 word of the columns
    // (rounding to nearest, 64-bit precision, every exception masked), the
    // default MXCSR, or both.
    ColumnWord,
    ColumnMxcsr,
    ColumnWordAndMxcsr,
};

// Whether the state a form of one value assumes is in force now: the guard
// that each such form runs before anything else (the states of columns are
// set by the columns themselves).
template <FpState state>
[[gnu::always_inline]] inline bool in_force() {
    static_assert(state == FpState::HostWord || state == FpState::HostWordDefaultMxcsr);
    std::uint16_t word;
    read_x87_control_word(word);
    if constexpr (state == FpState::HostWord) {
        return rounds_to_nearest(word);
    } else {
        return rounds_to_nearest(word) && mxcsr_at_defaults(mxcsr());
    }
}

// A row of an x86-64 table of variants.
template <class Function, class Entry>
using Variant = VariantRow<Function, Entry, FpState>;

}  // namespace kav
