// The C library's column entry points and the table of their variants, for
// every processor family's columns: api/arch/x86_64/columns.cpp,
// api/arch/aarch64/columns.cpp, and api/columns.cpp elsewhere (the source
// list, api/sources.txt, compiles the processor's). Each keeps a table
// COLUMN_VARIANTS of rows of numeric/variants.h keyed by Column (a family's own
// rows joined before the baseline ones with join), and checks it with
// table_is_whole and defines the entry points with
//
//   KAV_COLUMN_ENTRY_POINTS(COLUMN_VARIANTS, PROCESSOR_ROWS, processor_features)
//
// The choice is made here alone (chosen_columns), once, on the first call of
// any column function or of kav_column_row: the processor's features, less
// those outside the row that the environment variable KAV_FORMS names. It is
// kept in a constant-initialised object (ChosenOnce), so that it needs no
// guard and no C++ runtime.
#pragma once

#include <kavwumod/kavwumod.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "api/ending.h"
#include "catalog/functions.h"
#include "numeric/variants.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

// The library's column entry points (catalog/functions.h): kav_NAME_n for
// every function, kav_NAME_ns for those of two operands.
enum class Column : unsigned {
#define KAV_COLUMN_NONE(name)
#define KAV_COLUMN_NS(name) name##_ns,
#define KAV_COLUMN(name, slot, constant, operands, second, python, r) \
    name##_n, KAV_BY_OPERANDS(operands, KAV_COLUMN_NONE, KAV_COLUMN_NS)(name)
    KAV_LIBRARY_FUNCTIONS(KAV_COLUMN)
#undef KAV_COLUMN
#undef KAV_COLUMN_NS
#undef KAV_COLUMN_NONE
    count
};

using OneColumn = kav_column1_fn;
using PairColumn = kav_column2_fn;
using PairScalarColumn = kav_column2s_fn;

// An entry point's code, in its calling form: one column, two columns, or
// a column and one value for all.
struct ColumnEntry {
    int kind;  // 1 one column, 2 two columns, 3 a column and one value
    OneColumn one = nullptr;
    PairColumn pair = nullptr;
    PairScalarColumn pair_scalar = nullptr;
    constexpr ColumnEntry(OneColumn f) : kind(1), one(f) {}
    constexpr ColumnEntry(PairColumn f) : kind(2), pair(f) {}
    constexpr ColumnEntry(PairScalarColumn f) : kind(3), pair_scalar(f) {}
};

template <class State>
using ColumnRow = VariantRow<Column, ColumnEntry, State>;

// The rows of a, then those of b: a processor family's own rows before the
// baseline ones, so that each function's rows stay in order of preference.
template <class Row, std::size_t N, std::size_t M, std::size_t... I, std::size_t... J>
constexpr std::array<Row, N + M> join(const Row (&a)[N], const Row (&b)[M], std::index_sequence<I...>,
                                      std::index_sequence<J...>) {
    return {{a[I]..., b[J]...}};
}
template <class Row, std::size_t N, std::size_t M>
constexpr std::array<Row, N + M> join(const Row (&a)[N], const Row (&b)[M]) {
    return join(a, b, std::make_index_sequence<N>{}, std::make_index_sequence<M>{});
}

// Every entry point has a variant on every processor, in its calling form.
template <class Table>
constexpr bool table_is_whole(const Table& table) {
    const struct {
        Column column;
        int kind;  // as ColumnEntry's
    } ENTRIES[] = {
#define KAV_COLUMN_KIND_NONE(name)
#define KAV_COLUMN_KIND_NS(name) {Column::name##_ns, 3},
#define KAV_COLUMN_KIND(name, slot, constant, operands, second, python, r) \
    {Column::name##_n, operands}, KAV_BY_OPERANDS(operands, KAV_COLUMN_KIND_NONE, KAV_COLUMN_KIND_NS)(name)
        KAV_LIBRARY_FUNCTIONS(KAV_COLUMN_KIND)
#undef KAV_COLUMN_KIND
#undef KAV_COLUMN_KIND_NS
#undef KAV_COLUMN_KIND_NONE
    };
    for (const auto& e : ENTRIES) {
        if (!runs_anywhere(table, e.column)) return false;
        for (const auto& form : table)
            if (form.function == e.column && form.entry.kind != e.kind) return false;
    }
    return true;
}

// The variants chosen for a processor's features, and the row of processors
// they make up (kav_column_row).
struct ChosenColumns {
    const char* row;
    const ColumnEntry* entry[static_cast<unsigned>(Column::count)];
    const ColumnEntry& of(Column column) const { return *entry[static_cast<unsigned>(column)]; }
};

// The forms for `processor`'s features less those outside the row of `rows`
// named `forced` (null, empty, or a name that is no row's: nothing forced;
// the row in force says so).
template <class Table, std::size_t N>
ChosenColumns choose_columns(const Table& table, const ProcessorRow (&rows)[N], Features processor,
                             const char* forced) {
    const Features features = features_in_force(processor, forced, rows);
    ChosenColumns chosen{row_in_force(features, rows), {}};
    for (unsigned c = 0; c < static_cast<unsigned>(Column::count); ++c)
        chosen.entry[c] = &choose(table, static_cast<Column>(c), features)->entry;
    return chosen;
}

// The variants chosen on the first call of any column function, kept for
// all later calls. A `static constinit` object: constant-initialised, it
// needs no guard (a guarded static would need the C++ runtime's
// __cxa_guard_acquire, which a C program linking the static library lacks).
//
// Why it is sound when first calls race: exactly one call wins the
// exchange of `claimed_` (an atomic read-modify-write: the others read
// true), and only that call writes `chosen_`, before its release store of
// `published_`; a call that loads the pointer with acquire synchronises
// with that store and sees `chosen_` whole, and nothing else touches it. A
// call that finds nothing published chooses for itself, from the same
// constant table and the same features, and uses its own choice for that
// one call: the same variants, and had the environment changed in between,
// a variant of the same function still, and every variant gives the same
// results bit for bit. What a call returns (a table entry, a row's name)
// lives in constant data, never in a chooser's own copy. `claimed_` orders
// nothing (it only elects the writer), so relaxed is enough for it.
// Spinning, a lock or a heap copy is never needed.
class ChosenOnce {
public:
    // The chosen variant of `column`, and the row in force; on a first call
    // chosen by `choose()`.
    template <class Choose>
    const ColumnEntry& of(Column column, Choose choose) {
        if (const ChosenColumns* chosen = published_.load(std::memory_order_acquire)) [[likely]]
            return chosen->of(column);
        return first(choose).of(column);
    }
    template <class Choose>
    const char* row(Choose choose) {
        if (const ChosenColumns* chosen = published_.load(std::memory_order_acquire)) return chosen->row;
        return first(choose).row;
    }

private:
    template <class Choose>
    [[gnu::noinline, gnu::cold]] ChosenColumns first(Choose choose) {
        const ChosenColumns mine = choose();
        if (!claimed_.exchange(true, std::memory_order_relaxed)) {
            chosen_ = mine;
            published_.store(&chosen_, std::memory_order_release);
        }
        return mine;
    }

    std::atomic<const ChosenColumns*> published_{nullptr};
    std::atomic<bool> claimed_{false};
    ChosenColumns chosen_{};
};

// The variants in force: chosen once, on the first call of any column
// function (or of kav_column_row), for this processor with the row that the
// environment variable KAV_FORMS names forced; then kept for the life of the
// process, the library's only state.
template <const auto& TABLE, const auto& ROWS, Features (*PROCESSOR)()>
struct ChosenColumnsOf {
    static constinit inline ChosenOnce once{};
    static ChosenColumns choose() { return choose_columns(TABLE, ROWS, PROCESSOR(), std::getenv("KAV_FORMS")); }
    static const ColumnEntry& of(Column column) { return once.of(column, choose); }
    static const char* row() { return once.row(choose); }
};

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api

// The entry points kav_NAME_n and kav_NAME_ns, each calling the form that
// `chosen` gives. The header's one rule for null arrays is kept here, once
// for every entry point: with n > 0, a null operand array or result writes
// nothing and gives KAV_NOT_COMPUTED (status and options may be null: the
// variants see to those).
#define KAV_COLUMN_1(name)                                                                                     \
    size_t kav_##name##_n(size_t n, const double* x, double* r, int32_t* s, const kav_options* o) {           \
        if (n != 0 && (x == nullptr || r == nullptr)) return KAV_NOT_COMPUTED;                                 \
        return chosen::of(::kav::api::Column::name##_n).one(n, x, r, s, o);                                    \
    }
#define KAV_COLUMN_2(name)                                                                                     \
    size_t kav_##name##_n(size_t n, const double* x, const double* y, double* r, int32_t* s,                  \
                          const kav_options* o) {                                                              \
        if (n != 0 && (x == nullptr || y == nullptr || r == nullptr)) return KAV_NOT_COMPUTED;                 \
        return chosen::of(::kav::api::Column::name##_n).pair(n, x, y, r, s, o);                                \
    }                                                                                                          \
    size_t kav_##name##_ns(size_t n, const double* x, double y, double* r, int32_t* s, const kav_options* o) { \
        if (n != 0 && (x == nullptr || r == nullptr)) return KAV_NOT_COMPUTED;                                 \
        return chosen::of(::kav::api::Column::name##_ns).pair_scalar(n, x, y, r, s, o);                        \
    }
#define KAV_COLUMN_ENTRY(name, slot, constant, operands, second, python, r) KAV_COLUMN_##operands(name)
// The including file's table TABLE of the rows ROWS, for the processor whose
// features PROCESSOR_FEATURES() gives: checked, its choice (chosen), and the
// library's entry points; at namespace scope, outside extern "C".
#define KAV_COLUMN_ENTRY_POINTS(TABLE, ROWS, PROCESSOR_FEATURES)                                                 \
    static_assert(::kav::api::table_is_whole(TABLE),                                                            \
                  "every entry point has a variant on every processor, in its calling form");                      \
    using chosen = ::kav::api::ChosenColumnsOf<TABLE, ROWS, PROCESSOR_FEATURES>;                                \
    extern "C" {                                                                                               \
    const char* kav_column_row(void) { return chosen::row(); }                                                 \
    KAV_LIBRARY_FUNCTIONS(KAV_COLUMN_ENTRY)                                                                     \
    }
