// The models' own functions, as the tests of the direct forms call them: one
// translation unit per model (direct_model.cpp compiled with each model's
// folder on its include path), so that one test program holds both.
#pragma once

#include <cstdint>

namespace kav::direct_test {

enum class Function { Ceil, Floor, Snap, Int, Mod, Round };

struct Outcome {
    std::uint64_t bits;
    std::int32_t status;
    bool operator==(const Outcome&) const = default;
};

// The function on raw operand bits; count 1 is rounding without a unit.
Outcome x87_call(Function f, std::uint64_t x, std::uint64_t y = 0, int count = 2);
Outcome soft_call(Function f, std::uint64_t x, std::uint64_t y = 0, int count = 2);

}  // namespace kav::direct_test
