// The kind of table that chooses, on x86-64, which form of each function
// runs: the native library's faces of one value
// (frame/face/arch/x86_64/forms.cpp) and the C library's columns
// (api/arch/x86_64/columns.cpp) each keep one, of rows of this shape:
//
//   function   the function the form computes (the table's own key: the
//              host's slot for the faces, the C entry point for the columns)
//   name       the form's name
//   lanes      how many values it computes together: 1 for one value at a
//              time, else the width of its vectors
//   needs      the processor features it needs (processor.h), or 0
//   assumes    the floating-point state it assumes (FpState, below)
//   exactness  the file where the argument for its exactness is written
//   entry      its code
//
// A function's rows come in order of preference; the last one needs
// nothing, so that every processor has a form of every function (each table
// checks that when it is compiled). The choice is the first row whose
// features the processor has, into function pointers: the faces' when the
// host builds its function table (the table holds the chosen code; no state
// is kept), the columns' once, on their first call (a thread-safe static).
// No ELF indirect functions are needed. A row of processors
// (PROCESSOR_ROWS, below) can be forced for tests and benchmarks: the forms
// then use only that row's features (never one the processor lacks). Adding
// a form is one row in a table and the file that defines it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/arch/x86/fp_control.h"
#include "numeric/arch/x86_64/processor.h"

namespace kav {

// The rows of processors, the most capable first, each with the features
// its forms may use. The environment variable KAV_FORMS names one for the C
// library's columns; the build option KAV_FORMS (CMake) names one for the
// native library, which has no environment to read.
struct ProcessorRow {
    const char* name;
    Features features;
};
inline constexpr ProcessorRow PROCESSOR_ROWS[] = {
    {"avx512", FEATURE_SSE41 | FEATURE_AVX2_FMA | FEATURE_AVX512 | FEATURE_CHEAP_X87_WORDS},
    {"avx2", FEATURE_SSE41 | FEATURE_AVX2_FMA | FEATURE_CHEAP_X87_WORDS},
    {"sse41", FEATURE_SSE41 | FEATURE_CHEAP_X87_WORDS},
    {"baseline", 0},
};

constexpr bool same_name(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// The features the forms may use: the processor's, less those outside the
// row named `forced` (null, empty or no row's name: nothing forced).
inline Features features_in_force(Features processor, const char* forced) {
    if (forced != nullptr && *forced != 0) {
        for (const ProcessorRow& row : PROCESSOR_ROWS)
            if (same_name(forced, row.name)) return processor & row.features;
    }
    return processor;
}

// The floating-point state a form assumes, by name.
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

template <class Function, class Entry>
struct Form {
    Function function;
    const char* name;
    int lanes;
    Features needs;
    FpState assumes;
    const char* exactness;
    Entry entry;
};

// The form of `function` that runs with `features`: its first row whose
// needs are all there (null only for a function with no row that needs
// nothing, which the tables' checks rule out).
template <class Function, class Entry, std::size_t N>
constexpr const Form<Function, Entry>* choose(const Form<Function, Entry> (&table)[N], Function function,
                                              Features features) {
    for (const Form<Function, Entry>& form : table)
        if (form.function == function && (form.needs & ~features) == 0) return &form;
    return nullptr;
}

// Whether a function has a form on every processor: a row that needs
// nothing, after any rows that need something (a row after the one that
// needs nothing would never be chosen).
template <class Function, class Entry, std::size_t N>
constexpr bool runs_anywhere(const Form<Function, Entry> (&table)[N], Function function) {
    bool found = false;
    for (const Form<Function, Entry>& form : table) {
        if (form.function != function) continue;
        if (found) return false;
        found = form.needs == 0;
    }
    return found;
}

}  // namespace kav
