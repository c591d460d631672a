// The case files: calls of the numeric functions with the outcome each must
// have, one case per line, read by every runner (the conformance programs of
// every vehicle, the reference model's test, kav_diff, kavhost --verify, the
// C library's tests, pytest and testthat). README.md beside this file states
// the format for readers in other languages; in short:
//
//   FUNCTION X Y COUNT FLAGS -> RESULT STATUS FLAGS_AFTER [cw=same|cw=nearest] [y=unreadable]  # NAME
//
// FUNCTION is the name of a slot's function (catalog/functions.h: abs ...
// trunc_len; rounding with one argument is round with COUNT 1); X, Y and
// RESULT the 16 hex digits of a double's bits, RESULT also "missing" for
// the host's standard missing value, whatever it is; COUNT the argument
// block's argument count, decimal; FLAGS and FLAGS_AFTER its flags byte
// before and after the call, two hex digits; STATUS the status in hex (0,
// 1D801, 1D804). cw= says which x87 control word the x87 model leaves in
// force: the one it found (same), or rounding to nearest with 64-bit
// precision after a directed rounding step (nearest); without it the case
// does not record it. y=unreadable puts the second operand on a page that
// cannot be read: the function must not read it. The text after '#' names
// the case in messages; a line that starts with '#' is a comment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cases/call.h"

namespace kav::cases {

// The x87 control word that a call of the x87 model leaves in force. Under
// the host's usual word both come to CW_DEFAULT; under another word they
// differ. The soft model leaves every word as it found it.
enum class ControlAfter : std::uint8_t {
    Unrecorded,  // either (the worst-case files record results, not words)
    Unchanged,   // the word the call found
    Nearest,     // rounding to nearest with 64-bit precision, exception masks as found
};

struct Case {
    Call call;                    // under the host's usual control word
    bool result_missing = false;  // the host's standard missing value, whatever it is
    std::uint64_t result = 0;
    std::int32_t status = 0;
    std::uint8_t flags_after = 0;
    ControlAfter control = ControlAfter::Unrecorded;
    std::string name;   // the text after '#' on the case's line, or empty
    std::string where;  // FILE:LINE

    // The expected result, with the host's own missing value.
    std::uint64_t result_with(std::uint64_t missing) const { return result_missing ? missing : result; }
    // FILE:LINE and the name, for messages.
    std::string label() const { return name.empty() ? where : where + " (" + name + ")"; }
};

// One line: blank (or only a comment), a case, or neither (`why` says what
// does not read). With inputs_only, a case may stop after FLAGS (what
// kav_diff --complete fills in).
enum class LineKind { Blank, Case, Malformed };
LineKind parse_case(std::string_view line, Case& c, std::string& why, bool inputs_only = false);

// A case as a line of a file, its name after "  # " when it has one.
std::string format_case(const Case& c);

// The cases of one file, appended; false with a message naming the file and
// line on a line that does not read.
bool read_case_file(const std::string& path, std::vector<Case>& cases, std::string& error);

// The case files of a folder (*.cases), by name; empty when there are none
// or the folder cannot be read.
std::vector<std::string> case_files(const std::string& folder);

// Every case of a folder's files, appended, or of one file when `path`
// names a file; false with a message when a file does not read or there is
// no case file.
bool read_cases(const std::string& path, std::vector<Case>& cases, std::string& error);

// The folders of the case data (the source tree's cases/, or where it is
// installed), each read by read_cases: the conformance tables of every
// function, and the worst cases kept as data.
inline constexpr const char* CONFORMANCE = "conformance";
inline constexpr const char* WORST = "worst";

}  // namespace kav::cases
