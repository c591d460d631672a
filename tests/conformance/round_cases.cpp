#include "frame/function_table.h"
#include "tests/conformance/cases.h"

namespace kav::test {

std::span<const Case> round_cases() { return {}; }

}  // namespace kav::test
