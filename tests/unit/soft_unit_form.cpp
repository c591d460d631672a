// The soft model's unit constants for the tests of the direct forms
// (soft_unit_form.h), built with the soft model's folder on the include path.
#include "tests/unit/soft_unit_form.h"

#include "numeric/direct/unit_form.h"

namespace kav::direct_test {

direct::UnitForm soft_unit_form(std::uint64_t unit_bits) { return direct_unit::unit_form(unit_bits); }
direct::UnitForm soft_unit_form_computed(std::uint64_t unit_bits) { return direct_unit::unit_form(unit_bits, false); }
bool soft_model_multiple(std::uint64_t n, std::uint64_t unit_bits, bool negative, std::uint64_t& out) {
    return direct_unit::model_multiple(n, unit_bits, negative, out);
}

}  // namespace kav::direct_test
