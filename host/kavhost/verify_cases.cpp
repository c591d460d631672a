/*
 * Gathers the cases from the built-in conformance tables and from the worst-case files into one
 * list of a single type. find_verify_cases takes the tables first and the files after them, and
 * verify_case converts both kinds.
 */
#include "host/kavhost/verify_cases.h"

#include <cstdlib>

#include "host/test_host.h"
#include "tests/conformance/cases.h"
#include "tests/support/worst_cases.h"

namespace kav::kavhost {

std::string worst_case_folder() {
    // An empty variable counts as unset.
    const char* folder = std::getenv("KAVHOST_CASES");
    return folder && *folder ? folder : KAV_WORST_CASES_DIR;
}

namespace {

// A case of either kind as the call it makes and what it must give.
template <class Case>
VerifyCase verify_case(std::string where, const Case& c, bool unreadable, bool missing) {
    // The caller passes unreadable and missing separately because the two kinds of case record
    // them differently.
    host::Call call;
    call.slot = c.slot;
    call.x = c.x;
    call.y = c.y;
    call.arg_count = c.arg_count;
    call.flags = c.flags;
    call.y_unreadable = unreadable;
    return {std::move(where), call, missing ? host::DEFAULT_MISSING : c.result, c.status, c.flags_after};
}

}  // namespace

VerifyCases find_verify_cases() {
    VerifyCases found;
    for (auto table : {test::value_cases, test::integer_cases, test::remainder_cases, test::round_cases,
                       test::trunc_len_cases})
        for (const test::Case& c : table())
            found.cases.push_back(verify_case(c.name, c, c.y_unreadable, c.result == test::MISSING));
    // Taken before the files add theirs, so it marks where the table cases end.
    found.from_tables = found.cases.size();
    found.folder = worst_case_folder();
    for (const std::string& file : test::worst_case_files(found.folder)) {
        std::vector<test::WorstCase> read;
        std::string error;
        if (!test::read_worst_cases(file, read, error)) {
            // Whatever was read from a failed file is dropped with it, and the remaining files are
            // still read.
            found.errors.push_back(error);
            continue;
        }
        for (const test::WorstCase& w : read) found.cases.push_back(verify_case(w.where, w, false, w.result_missing));
    }
    return found;
}

}  // namespace kav::kavhost
