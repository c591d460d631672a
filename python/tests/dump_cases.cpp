// Prints the conformance tables (tests/conformance/) as the C API sees them,
// for the Python package's tests: one case a line, fields separated by tabs,
//
//   name  function  x  y  result  status
//
// function: the C API's name (kav_<function>), "round1" for rounding with
// one argument; x, y and result: 16 hex digits of the bits, y "-" for a
// function of one operand, result "missing" where the module writes its
// missing value; status: the decimal code. Cases about the host's argument
// count (other than one-argument rounding) have no counterpart in the API
// and are left out.
#include <cstdio>

#include "catalog/functions.h"
#include "tests/conformance/cases.h"

namespace {

using kav::test::Case;

void print(const Case& c) {
    const kav::FunctionInfo& f = *kav::function_at(c.slot);
    const bool takes_two = f.most_operands == 2;
    const bool one_argument_round = c.slot == kav::SLOT_ROUND && c.arg_count == 1;
    if (takes_two && c.arg_count != 2 && !one_argument_round) return;
    const bool pair = takes_two && !one_argument_round;
    std::printf("%s\t%s\t%016llX\t", c.name, one_argument_round ? "round1" : f.name,
                static_cast<unsigned long long>(c.x));
    if (pair)
        std::printf("%016llX\t", static_cast<unsigned long long>(c.y));
    else
        std::printf("-\t");
    if (c.result == kav::test::MISSING)
        std::printf("missing\t");
    else
        std::printf("%016llX\t", static_cast<unsigned long long>(c.result));
    std::printf("%d\n", static_cast<int>(c.status));
}

}  // namespace

int main() {
    for (auto table : {kav::test::value_cases, kav::test::integer_cases, kav::test::remainder_cases,
                       kav::test::round_cases, kav::test::trunc_len_cases})
        for (const Case& c : table()) print(c);
    return 0;
}
