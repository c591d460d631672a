// The soft model's unit constants (numeric/direct/unit_constants.h), for the tests
// of the direct forms: built with the soft model's folder on the include
// path (soft_unit_constants.cpp), so that a test program of the x87 model holds
// them too.
#pragma once

#include <cstdint>

#include "numeric/direct/round_unit.h"

namespace kav::direct_test {

// Through the table, and computed even for a unit in the table; the soft
// model's multiply_back for a count.
direct::UnitConstants soft_unit_constants(std::uint64_t unit_bits);
direct::UnitConstants soft_unit_constants_computed(std::uint64_t unit_bits);
bool soft_model_multiple(std::uint64_t n, std::uint64_t unit_bits, bool negative, std::uint64_t& out);

}  // namespace kav::direct_test
