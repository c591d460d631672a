// The cases kavhost --verify runs: the conformance tables built into it and
// the worst-case files, found in one place (verify_cases.cpp), so that where
// an installed kavhost finds them changes there alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/call.h"

namespace kav::kavhost {

struct VerifyCase {
    std::string where;  // the table's case name, or file:line
    host::Call call;
    std::uint64_t result;
    std::int32_t status;
    std::uint8_t flags_after;
};

struct VerifyCases {
    std::vector<VerifyCase> cases;
    std::size_t from_tables = 0;  // the first ones
    std::string folder;           // where the worst-case files were read
    std::vector<std::string> errors;  // files that could not be read
};

// The folder of the worst-case files: KAVHOST_CASES if set, else the one
// kavhost was built with.
std::string worst_case_folder();

// Every case, as the host's standard missing value stands for "missing".
VerifyCases find_verify_cases();

}  // namespace kav::kavhost
