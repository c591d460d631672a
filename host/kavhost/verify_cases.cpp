#include "host/kavhost/verify_cases.h"

#include <cstdlib>

#include "host/test_host.h"
#include "tests/conformance/cases.h"
#include "tests/support/worst_cases.h"

namespace kav::kavhost {

std::string worst_case_folder() {
    const char* folder = std::getenv("KAVHOST_CASES");
    return folder && *folder ? folder : KAV_WORST_CASES_DIR;
}

VerifyCases find_verify_cases() {
    VerifyCases found;
    auto result_of = [](std::uint64_t r, bool missing) { return missing ? host::DEFAULT_MISSING : r; };
    for (auto table : {test::value_cases, test::integer_cases, test::remainder_cases, test::round_cases,
                       test::trunc_len_cases}) {
        for (const test::Case& c : table()) {
            host::Call call;
            call.slot = c.slot;
            call.x = c.x;
            call.y = c.y;
            call.arg_count = c.arg_count;
            call.flags = c.flags;
            call.y_unreadable = c.y_unreadable;
            found.cases.push_back({c.name, call, result_of(c.result, c.result == test::MISSING), c.status, c.flags_after});
        }
    }
    found.from_tables = found.cases.size();
    found.folder = worst_case_folder();
    for (const std::string& file : test::worst_case_files(found.folder)) {
        std::vector<test::WorstCase> read;
        std::string error;
        if (!test::read_worst_cases(file, read, error)) {
            found.errors.push_back(error);
            continue;
        }
        for (const test::WorstCase& w : read) {
            host::Call call;
            call.slot = w.slot;
            call.x = w.x;
            call.y = w.y;
            call.arg_count = w.arg_count;
            call.flags = w.flags;
            found.cases.push_back({w.where, call, result_of(w.result, w.result_missing), w.status, w.flags_after});
        }
    }
    return found;
}

}  // namespace kav::kavhost
