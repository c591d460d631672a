// The soft model's unit constants (numeric/direct/unit_form.h), for the tests
// of the direct forms: built with the soft model's folder on the include
// path (soft_unit_form.cpp), so that a test program of the x87 model holds
// them too.
#pragma once

#include <cstdint>

#include "numeric/direct/round_unit.h"

namespace kav::direct_test {

// Through the table, and computed even for a unit in the table; the soft
// model's multiply_back for a count.
direct::UnitForm soft_unit_form(std::uint64_t unit_bits);
direct::UnitForm soft_unit_form_computed(std::uint64_t unit_bits);
bool soft_model_multiple(std::uint64_t n, std::uint64_t unit_bits, bool negative, std::uint64_t& out);

}  // namespace kav::direct_test
