// The worst-case files of tests/worst_cases/: one file per family of
// functions, each beginning with comment lines that say how its cases were
// found, then one case per line, the bits of the call and of what it must
// give:
//
//   SLOT X Y COUNT FLAGS -> RESULT STATUS FLAGS_AFTER
//
// SLOT is 1 to 11; X, Y and RESULT are the 16 hex digits of a double's bits,
// RESULT also "missing" for the host's standard missing value; COUNT is the
// argument block's argument count, decimal; FLAGS and FLAGS_AFTER its flags
// byte before and after the call, two hex digits; STATUS the status in hex
// (0, 1D801, 1D804). '#' starts a comment. Every vehicle and model replays
// them, and the fuzz target starts from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kav::test {

struct WorstCase {
    unsigned slot = 0;
    std::uint64_t x = 0, y = 0;
    std::int32_t arg_count = 2;
    std::uint8_t flags = 0;
    bool result_missing = false;  // the host's standard missing value, whatever it is
    std::uint64_t result = 0;
    std::int32_t status = 0;
    std::uint8_t flags_after = 0;
    std::string where;  // file:line
};

// One line: blank (or only a comment), a case, or neither. With
// inputs_only, a case may stop after FLAGS.
enum class LineKind { Blank, Case, Malformed };
LineKind parse_worst_case(std::string line, WorstCase& c, bool inputs_only);

// The cases of one file; false with a message naming the line on a line
// that does not read.
bool read_worst_cases(const std::string& path, std::vector<WorstCase>& cases, std::string& error);

// The *.wc files of a directory, by name.
std::vector<std::string> worst_case_files(const std::string& directory);

// A case as a line of a file (without a comment).
std::string format_worst_case(const WorstCase& c);

}  // namespace kav::test
