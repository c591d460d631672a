// The models' own functions, as the tests of the direct forms call them: one
// translation unit per model (direct_model.cpp compiled with each model's
// folder on its include path), so that one test program holds both.
#pragma once

#include <cstdint>

#include "numeric/direct/round_unit.h"

namespace kav::direct_test {

enum class Function { Ceil, Floor, Snap, Int, Mod, Round, Sqrt, Recip };

struct Outcome {
    std::uint64_t bits;
    std::int32_t status;
    bool operator==(const Outcome&) const = default;
};

// The function on raw operand bits; count 1 is rounding without a unit.
Outcome x87_call(Function f, std::uint64_t x, std::uint64_t y = 0, int count = 2);
Outcome soft_call(Function f, std::uint64_t x, std::uint64_t y = 0, int count = 2);

// The soft model's unit constants (numeric/direct/unit_constants.h): through the
// table, and computed even for a unit in the table; its multiply_back for a
// count.
direct::UnitConstants soft_unit_constants(std::uint64_t unit_bits);
direct::UnitConstants soft_unit_constants_computed(std::uint64_t unit_bits);
bool soft_model_multiple(std::uint64_t n, std::uint64_t unit_bits, bool negative, std::uint64_t& out);

}  // namespace kav::direct_test
