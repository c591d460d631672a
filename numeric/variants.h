// The kind of table that chooses which variant of each function runs, on
// every processor family: the native library's faces of one value
// (frame/face/arch/x86_64/variants.cpp) and the C library's columns
// (api/column_table.h) each keep one. A variant is one way of computing a
// function (the model's own path, a direct form, a lane form), as a table
// offers it to be chosen, in a row of this shape:
//
//   function   the function the variant computes (the table's own key: the
//              host's slot for the faces, the C entry point for the columns)
//   name       the variant's name
//   lanes      how many values it computes together: 1 for one value at a
//              time, else the width of its vectors
//   needs      the processor features it needs (the family's processor
//              header), or 0
//   assumes    the floating-point state it assumes (the family's FpState:
//              numeric/arch/x86_64/variants.h; api/arch/aarch64/columns.cpp,
//              api/columns.cpp elsewhere)
//   exactness  the file where the argument for its exactness is written
//   entry      its code
//
// A function's rows come in order of preference; the last one needs
// nothing, so that every processor has a variant of every function (each
// table checks that when it is compiled). The choice is the first row whose
// features the processor has, into function pointers: the faces' when the
// host builds its function table (the table holds the chosen code; no state
// is kept), the columns' once, on their first call (api/column_table.h). No
// ELF indirect functions are needed. A row of processors (each family's
// PROCESSOR_ROWS) can be forced for tests and benchmarks: the variants then
// use only that row's features (never one the processor lacks), and
// row_in_force names the row they make up. Adding a variant is one row in a
// table and the file that defines it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace kav {

// A processor family's features, one bit each (numeric/arch/x86_64/processor.h).
using Features = std::uint32_t;

// A row of processors: its name, the features its forms may use, and those
// of them that are tunings (features that choose between forms of the same
// instructions, which a row keeps where the processor has them, and which do
// not make the row: row_in_force).
struct ProcessorRow {
    const char* name;
    Features features;
    Features tunings = 0;
};

constexpr bool same_name(const char* a, const char* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

// The features the forms may use: the processor's, less those outside the
// row of `rows` named `forced` (null, empty or no row's name: nothing
// forced).
template <std::size_t N>
constexpr Features features_in_force(Features processor, const char* forced, const ProcessorRow (&rows)[N]) {
    if (forced != nullptr && *forced != 0) {
        for (const ProcessorRow& row : rows)
            if (same_name(forced, row.name)) return processor & row.features;
    }
    return processor;
}

// Whether `name` names a row of `rows`.
template <std::size_t N>
constexpr bool names_row(const char* name, const ProcessorRow (&rows)[N]) {
    for (const ProcessorRow& row : rows)
        if (same_name(name, row.name)) return true;
    return false;
}

// The row that `features` (those in force) make up: the first, the most
// capable, whose features, tunings aside, are all there (the last row needs
// nothing).
template <std::size_t N>
constexpr const char* row_in_force(Features features, const ProcessorRow (&rows)[N]) {
    for (const ProcessorRow& row : rows)
        if ((row.features & ~row.tunings & ~features) == 0) return row.name;
    return rows[N - 1].name;
}

template <class Function, class Entry, class State>
struct VariantRow {
    Function function;
    const char* name;
    int lanes;
    Features needs;
    State assumes;
    const char* exactness;
    Entry entry;
};

// The form of `function` that runs with `features`: its first row whose
// needs are all there (null only for a function with no row that needs
// nothing, which the tables' checks rule out).
template <class Table, class Function>
constexpr auto choose(const Table& table, Function function, Features features) -> decltype(&*std::begin(table)) {
    for (const auto& form : table)
        if (form.function == function && (form.needs & ~features) == 0) return &form;
    return nullptr;
}

// Whether a function has a variant on every processor: a row that needs
// nothing, after any rows that need something (a row after the one that
// needs nothing would never be chosen).
template <class Table, class Function>
constexpr bool runs_anywhere(const Table& table, Function function) {
    bool found = false;
    for (const auto& form : table) {
        if (form.function != function) continue;
        if (found) return false;
        found = form.needs == 0;
    }
    return found;
}

}  // namespace kav
