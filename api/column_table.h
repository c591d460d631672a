// The C library's column entry points and the table of their forms, for
// every processor family's columns (api/arch/x86_64/columns.cpp, and
// api/columns.cpp elsewhere): each keeps a table COLUMN_FORMS of rows of
// numeric/forms.h keyed by Column, checks it with table_is_whole when it is
// compiled, and defines the entry points with KAV_COLUMN_ENTRY_POINTS over
// its own `chosen`, which gives the chosen form of a column:
//
//   const ColumnEntry& chosen(Column column) {
//       static constinit ChosenOnce forms;
//       return forms.of(column, COLUMN_FORMS, [] { return FEATURES_IN_FORCE; });
//   }
//
// The choice is made on the first call of any column function and kept
// (ChosenOnce): constant-initialised, so no guard and no C++ runtime.
#pragma once

#include <kavwumod/kavwumod.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "api/ending.h"
#include "catalog/functions.h"
#include "numeric/forms.h"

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

using OneColumn = size_t (*)(size_t, const double*, double*, int32_t*, const kav_options*);
using PairColumn = size_t (*)(size_t, const double*, const double*, double*, int32_t*, const kav_options*);
using PairScalarColumn = size_t (*)(size_t, const double*, double, double*, int32_t*, const kav_options*);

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
using ColumnRow = FormRow<Column, ColumnEntry, State>;

// Every entry point has a form on every processor, in its calling form.
template <class State, std::size_t N>
constexpr bool table_is_whole(const ColumnRow<State> (&table)[N]) {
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
        for (const ColumnRow<State>& form : table)
            if (form.function == e.column && form.entry.kind != e.kind) return false;
    }
    return true;
}

// The forms chosen for a processor's features.
struct ChosenColumns {
    const ColumnEntry* entry[static_cast<unsigned>(Column::count)];
    const ColumnEntry& of(Column column) const { return *entry[static_cast<unsigned>(column)]; }
};

template <class State, std::size_t N>
ChosenColumns choose_columns(const ColumnRow<State> (&table)[N], Features features) {
    ChosenColumns chosen{};
    for (unsigned c = 0; c < static_cast<unsigned>(Column::count); ++c)
        chosen.entry[c] = &choose(table, static_cast<Column>(c), features)->entry;
    return chosen;
}

// The forms chosen on the first call of any column function, kept for all
// later calls. A `static constinit` object: constant-initialised, it needs
// no guard (a guarded static would need the C++ runtime's
// __cxa_guard_acquire, which a C program linking the static library lacks).
//
// Why it is sound when first calls race: exactly one call wins the
// exchange of `claimed_` (an atomic read-modify-write: the others read
// true), and only that call writes `forms_`, before its release store of
// `published_`; a call that loads the pointer with acquire synchronises
// with that store and sees `forms_` whole, and nothing else touches it. A
// call that finds nothing published chooses for itself, from the same
// constant table and the same features, and uses its own choice for that
// one call: the same forms, and had the environment changed in between, a
// form of the same function still, and every form gives the same results
// bit for bit. `claimed_` orders nothing (it only elects the writer), so
// relaxed is enough for it. Spinning, a lock or a heap copy is never needed.
class ChosenOnce {
public:
    // The chosen form of `column`: on a first call, chosen from `table` for
    // the features that `features_in_force()` gives.
    template <class State, std::size_t N, class FeaturesInForce>
    const ColumnEntry& of(Column column, const ColumnRow<State> (&table)[N], FeaturesInForce features_in_force) {
        if (const ChosenColumns* forms = published_.load(std::memory_order_acquire)) [[likely]]
            return forms->of(column);
        return first(column, table, features_in_force);
    }

private:
    template <class State, std::size_t N, class FeaturesInForce>
    [[gnu::noinline, gnu::cold]] const ColumnEntry& first(Column column, const ColumnRow<State> (&table)[N],
                                                         FeaturesInForce features_in_force) {
        const ChosenColumns mine = choose_columns(table, features_in_force());
        if (!claimed_.exchange(true, std::memory_order_relaxed)) {
            forms_ = mine;
            published_.store(&forms_, std::memory_order_release);
        }
        return mine.of(column);
    }

    std::atomic<const ChosenColumns*> published_{nullptr};
    std::atomic<bool> claimed_{false};
    ChosenColumns forms_{};
};

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api

// The entry points kav_NAME_n and kav_NAME_ns, each calling the form that
// `chosen` (the including file's) gives; inside extern "C". The header's one
// rule for null arrays is kept here, once for every entry point: with n > 0,
// a null operand array or result writes nothing and gives KAV_NOT_COMPUTED
// (status and options may be null: the forms see to those).
#define KAV_COLUMN_1(name)                                                                                     \
    size_t kav_##name##_n(size_t n, const double* x, double* r, int32_t* s, const kav_options* o) {           \
        if (n != 0 && (x == nullptr || r == nullptr)) return KAV_NOT_COMPUTED;                                 \
        return chosen(::kav::api::Column::name##_n).one(n, x, r, s, o);                                        \
    }
#define KAV_COLUMN_2(name)                                                                                     \
    size_t kav_##name##_n(size_t n, const double* x, const double* y, double* r, int32_t* s,                  \
                          const kav_options* o) {                                                              \
        if (n != 0 && (x == nullptr || y == nullptr || r == nullptr)) return KAV_NOT_COMPUTED;                 \
        return chosen(::kav::api::Column::name##_n).pair(n, x, y, r, s, o);                                    \
    }                                                                                                          \
    size_t kav_##name##_ns(size_t n, const double* x, double y, double* r, int32_t* s, const kav_options* o) { \
        if (n != 0 && (x == nullptr || r == nullptr)) return KAV_NOT_COMPUTED;                                 \
        return chosen(::kav::api::Column::name##_ns).pair_scalar(n, x, y, r, s, o);                            \
    }
#define KAV_COLUMN_ENTRY(name, slot, constant, operands, second, python, r) KAV_COLUMN_##operands(name)
#define KAV_COLUMN_ENTRY_POINTS KAV_LIBRARY_FUNCTIONS(KAV_COLUMN_ENTRY)
