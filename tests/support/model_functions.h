// The arithmetic models side by side in one program: each model's own
// functions (the model alone, without the direct forms or the column rows
// the library takes first), for the tests and runners that hold the
// library's forms to both models, and the benchmark that times them. One
// translation unit per model (model_functions.cpp, built with that model's
// folder on its include path; KAV_MODEL_FUNCTIONS names its table), so that
// one program holds both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "cases/call.h"
#include "catalog/functions.h"

namespace kav::models {

// One function of the library's list (catalog/functions.h), in a model, with
// the C library's signature and results: its status codes, a quiet NaN for a
// failure. `one` for a function of one operand, `two` for one of two.
struct Function {
    const char* name;
    std::int32_t (*one)(double x, double* result);
    std::int32_t (*two)(double x, double y, double* result);
};

inline constexpr std::size_t FUNCTIONS = std::size(LIBRARY_FUNCTIONS);
using Table = Function[FUNCTIONS];  // in the order of LIBRARY_FUNCTIONS

extern const Table X87, SOFT;

// The function of a model with the library's name (round1 is rounding
// without a unit), or null.
inline const Function* named(const Table& model, std::string_view name) {
    for (const Function& f : model)
        if (name == f.name) return &f;
    return nullptr;
}

struct Outcome {
    std::uint64_t bits;
    std::int32_t status;
    bool operator==(const Outcome&) const = default;
};

// A host's call through a model: the library's function of its slot with its
// argument count (a function of one operand whatever the count; rounding
// with one argument is round1). Status -1 where the library has none (a
// remainder with one argument, say).
inline Outcome call(const Table& model, const Call& c) {
    const FunctionInfo* slot = function_at(c.slot);
    const LibraryFunction* f = slot == nullptr ? nullptr
                                               : library_function_at(c.slot, slot->most_operands == 1 ? 1 : c.arg_count);
    if (f == nullptr) return {0, -1};
    const Function& g = model[static_cast<std::size_t>(f - LIBRARY_FUNCTIONS)];
    double r = 0;
    const std::int32_t s = g.one != nullptr ? g.one(__builtin_bit_cast(double, c.x), &r)
                                            : g.two(__builtin_bit_cast(double, c.x), __builtin_bit_cast(double, c.y), &r);
    return {__builtin_bit_cast(std::uint64_t, r), s};
}

}  // namespace kav::models
