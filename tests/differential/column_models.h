// The models' functions for the column checker (kav_api_diff --columns): one
// translation unit per model (column_models.cpp built with each model's
// folder on its include path), so that one program holds both. Results as
// the C library writes them: its status codes, a quiet NaN for a failure.
#pragma once

#include <cstdint>

namespace kav::column_check {

enum class Fn { Ceil, Floor, Snap, Int, Sqrt, Recip, Mod, Round, Round1 };

struct Outcome {
    std::uint64_t bits;
    std::int32_t status;
    bool operator==(const Outcome&) const = default;
};

// y is read by Mod and Round only.
Outcome x87_model(Fn f, std::uint64_t x, std::uint64_t y);
Outcome soft_model(Fn f, std::uint64_t x, std::uint64_t y);

}  // namespace kav::column_check
