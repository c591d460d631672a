// Test entry: opens the module named by --module=PATH (built in the model
// that --model=x87|soft names), takes the folder of the case data from
// --cases=DIR, installs reports for fatal faults, then runs the tests.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "tests/support/test_module.h"

namespace kav::test {

namespace {
// Filled once by main before the tests run; the accessors below hand out const references to these
// variables, so a test sees them only after main has set them.
host::LoadedModule loaded;
std::string path;
Model model = Model::X87;
std::string cases;
// Holds the placeholder until the first set_current_call, so a fault before then still prints a
// readable line.
char current[512] = "(no call)";

void report_fault(int signal) {
    const char* what = signal == SIGFPE ? "floating-point exception raised into the host"
                                        : "memory fault (an unreadable operand was read?)";
    char line[768];
    int n = std::snprintf(line, sizeof line, "\nFATAL: %s during: %s\n", what, current);
    // The 768 bytes hold the longest message: at most 511 characters of description plus under 100
    // of fixed text. The handler ends with _exit because returning from a hardware fault would run
    // the faulting instruction again.
    if (n > 0) (void)!write(2, line, static_cast<size_t>(n));
    _exit(3);
}
}  // namespace

const host::LoadedModule& module_under_test() { return loaded; }
const std::string& module_path() { return path; }
Model model_under_test() { return model; }
const std::string& cases_directory() { return cases; }

void set_current_call(const std::string& description) {
    // Copies at most 511 characters and never touches the last byte, which stays zero, so a longer
    // description is cut but still terminated.
    std::strncpy(current, description.c_str(), sizeof current - 1);
}

}  // namespace kav::test

int main(int argc, char** argv) {
    // GoogleTest takes its own options out of argv first; the loop ignores words it doesn't know,
    // and a repeated option's last value wins.
    testing::InitGoogleTest(&argc, argv);
    const char* model = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--module=", 9) == 0) kav::test::path = argv[i] + 9;
        if (std::strncmp(argv[i], "--model=", 8) == 0) model = argv[i] + 8;
        if (std::strncmp(argv[i], "--cases=", 8) == 0) kav::test::cases = argv[i] + 8;
    }
    // The null test must come before parse_model, which passes the text to strcmp.
    if (kav::test::path.empty() || model == nullptr || !kav::test::parse_model(model, kav::test::model) ||
        kav::test::cases.empty()) {
        std::fprintf(stderr, "usage: %s --module=PATH --model=x87|soft --cases=DIR [gtest options]\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!kav::host::open_module(kav::test::path, kav::test::loaded, error)) {
        std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
        return 2;
    }
    // Installed after the module is open, so these replace handlers set for the three signals
    // while it loaded.
    std::signal(SIGFPE, kav::test::report_fault);
    std::signal(SIGSEGV, kav::test::report_fault);
    std::signal(SIGBUS, kav::test::report_fault);
    return RUN_ALL_TESTS();
}
