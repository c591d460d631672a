// The soft model's unit constants for the tests of the direct forms
// (soft_unit_constants.h), built with the soft model's folder on the include path.
#include "tests/unit/soft_unit_constants.h"

#include "numeric/direct/unit_constants.h"

namespace kav::direct_test {

direct::UnitConstants soft_unit_constants(std::uint64_t unit_bits) { return direct_unit::unit_constants(unit_bits); }
direct::UnitConstants soft_unit_constants_computed(std::uint64_t unit_bits) { return direct_unit::unit_constants(unit_bits, false); }
bool soft_model_multiple(std::uint64_t n, std::uint64_t unit_bits, bool negative, std::uint64_t& out) {
    return direct_unit::model_multiple(n, unit_bits, negative, out);
}

}  // namespace kav::direct_test
