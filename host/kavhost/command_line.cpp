/*
 * Turns kavhost's arguments into an Options record and the words of one call, before any driver is
 * started. A single pass goes left to right: each argument is an option, the end-of-options mark
 * or a word of the call, and option values go through small strict parsers that refuse trailing
 * text. The first bad option ends the pass through usage_error, whose status main returns as its
 * own. Options already read stay written in the caller's record, and a repeated option overwrites
 * the earlier one.
 */
#include "host/kavhost/command_line.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/driver_protocol.h"
#include "host/exit_status.h"
#include "host/kavhost/requests.h"

namespace kav::kavhost {

namespace {

using host::ExitStatus;

// KAV_FUNCTION_NAMES is joined in by literal concatenation, so it must expand to a string literal.
// The limits and defaults are spelled out by hand here: a change to the timeout range or to a
// default in Options needs the same change in this text.
constexpr const char* USAGE_TEXT =
    "usage: kavhost [OPTION...] [--] [FUNCTION ARG...]\n"
    "\n"
    "Evaluates FUNCTION on its arguments, or without one, one call per line of\n"
    "standard input (blank lines and lines starting with # are skipped).\n"
    "\n"
    "functions:" KAV_FUNCTION_NAMES "\n"
    "arguments: decimal or hexadecimal floating-point numbers, inf, -inf, nan, or raw\n"
    "           bits written bits:7FF0000000000001; put -- before a first argument\n"
    "           that starts with a minus sign\n"
    "\n"
    "options:\n"
    "  --dll=PATH         the 32-bit library to load (default: the one built with kavhost)\n"
    "  --native[=PATH]    the native library instead (default: the one built with kavhost)\n"
    "  --driver=PATH      the driver program (default: kavdrive32 for the DLL, kavdrive\n"
    "                     for the native library)\n"
    "  --cw=HEX           the x87 control word at each call, 1 to 4 hex digits (default 1372)\n"
    "  --flags=HEX        the argument block's flags byte before each call, 1 or 2 hex digits\n"
    "  --timeout=SECONDS  how long a call (or the module's start) may take, 0.1 to 3600\n"
    "                     (default 5)\n"
    "  --max-faults=N     stop after N module faults (default 100; 0: never)\n"
    "  --ignore-checksum  load a DLL whose PE checksum does not match, or a default DLL\n"
    "                     that differs from the one built with kavhost\n"
    "  --verify           run the conformance tables and the worst-case files through\n"
    "                     the module instead of calls; every difference is a module fault\n"
    "  --quiet            do not print the module's identity\n"
    "  --help             this text\n"
    "\n"
    "exit status (the highest that applies):\n"
    "  0  every call was evaluated without fault\n"
    "  1  bad input: a line or argument that is not a call (others still run)\n"
    "  2  a bad option\n"
    "  3  the module was refused: missing, not a regular file, too large, damaged\n"
    "  4  a module fault: a signal or a hang in module code, an escaped floating-point\n"
    "     exception, a changed control word, a stray write, an unknown status, replies\n"
    "     out of step (the next call gets a new driver)\n"
    "  5  kavhost failed: the driver cannot be run or broke the protocol, standard\n"
    "     input could not be read, or the results could not be written\n";

// Both ends are allowed values. The --timeout message and the usage text repeat them as plain
// text.
constexpr double MIN_TIMEOUT_SECONDS = 0.1;
constexpr double MAX_TIMEOUT_SECONDS = 3600;

// Seconds written plainly: digits, at most one point, nothing else (no sign,
// blank, exponent or hexadecimal form).
bool parse_seconds(const std::string& text, double& seconds) {
    // A second point falls through to the refusal, so "1.2.3" fails while "5." and ".5" pass.
    bool digits = false, point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') digits = true;
        else if (c == '.' && !point) point = true;
        else return false;
    }
    // Catches the empty text and a lone ".", which the loop lets through.
    if (!digits) return false;
    seconds = std::strtod(text.c_str(), nullptr);
    // An overlong run of digits that strtod turns into infinity is refused here too.
    return seconds >= MIN_TIMEOUT_SECONDS && seconds <= MAX_TIMEOUT_SECONDS;
}

// Exactly 1 to `max_digits` hex digits.
bool parse_hex(const std::string& text, std::size_t max_digits, unsigned& value) {
    // The digit limit is also the range check: 4 digits give at most FFFF and 2 at most FF, so the
    // callers' narrowing casts lose nothing.
    if (text.empty() || text.size() > max_digits) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // from_chars stops at the first character that is not a hex digit, so "13G2" reads 13 and is
    // refused because end is not the end of the text. A "0x" prefix fails the same way, at the x.
    return ec == std::errc() && end == text.data() + text.size();
}

// Returns the status so that a caller can report and leave in one statement.
int usage_error(const std::string& message) {
    std::fprintf(stderr, "kavhost: %s\n%s", message.c_str(), "try kavhost --help\n");
    return ExitStatus::USAGE;
}

}  // namespace

int parse_command_line(int argc, char** argv, Options& options, std::vector<std::string>& words) {
    bool options_done = false;
    // The name passed in includes its "=", so "--dll" alone matches nothing and ends as an unknown
    // option. `out` is written only on a match.
    auto value = [](const std::string& a, const char* name, std::string& out) {
        const std::size_t n = std::strlen(name);
        if (a.compare(0, n, name) != 0) return false;
        out = a.substr(n);
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string v;
        unsigned hex = 0;
        if (!options_done && a == "--") {
            // The first "--" is dropped, even after words of the call; a later one is kept as a
            // word.
            options_done = true;
        } else if (options_done || a.rfind("--", 0) != 0 || !words.empty()) {
            // Only a leading "--" makes an option, so "-1.5" is a word. Once one word is taken,
            // everything after it is a word too: in "NAME 1 --quiet" the last is an argument of
            // the call, not an option.
            words.push_back(a);
        } else if (a == "--native") {
            options.native = true;
        } else if (value(a, "--native=", v)) {
            if (v.empty()) return usage_error("--native= needs a path");
            options.native = true;
            options.native_path = v;
        } else if (value(a, "--dll=", v)) {
            if (v.empty()) return usage_error("--dll= needs a path");
            // Sets the path alone: an earlier --native stays in force.
            options.dll_path = v;
        } else if (value(a, "--driver=", v)) {
            if (v.empty()) return usage_error("--driver= needs a path");
            options.driver_path = v;
        } else if (value(a, "--cw=", v)) {
            if (!parse_hex(v, 4, hex))
                return usage_error("--cw needs 1 to 4 hex digits, not '" + host::escape_text(v, "", 40) + "'");
            options.cw = static_cast<std::uint16_t>(hex);
        } else if (value(a, "--flags=", v)) {
            if (!parse_hex(v, 2, hex))
                return usage_error("--flags needs 1 or 2 hex digits, not '" + host::escape_text(v, "", 40) + "'");
            options.flags = static_cast<std::uint8_t>(hex);
        } else if (value(a, "--timeout=", v)) {
            double seconds = 0;
            if (!parse_seconds(v, seconds))
                return usage_error("--timeout needs a decimal number of seconds from 0.1 to 3600, not '" +
                                   host::escape_text(v, "", 40) + "'");
            options.timeout = seconds;
        } else if (value(a, "--max-faults=", v)) {
            char* end = nullptr;
            // strtoull would accept a minus sign and wrap the number round, so such text is kept
            // from it; `end` then stays null, and the test below refuses the text before looking
            // at it. A number too large for the type comes back as the type's maximum and fails
            // the upper limit.
            const unsigned long long n = v.empty() || v[0] == '-' ? 0 : std::strtoull(v.c_str(), &end, 10);
            if (v.empty() || v[0] == '-' || end != v.c_str() + v.size() || n > 1000000000)
                return usage_error("--max-faults needs a number from 0 to 1000000000, not '" +
                                   host::escape_text(v, "", 40) + "'");
            options.max_faults = static_cast<std::size_t>(n);
        } else if (a == "--ignore-checksum") {
            options.verify_checksum = false;
        } else if (a == "--verify") {
            options.verify = true;
        } else if (a == "--quiet") {
            options.quiet = true;
        } else if (a == "--help") {
            std::fputs(USAGE_TEXT, stdout);
            // Output may still sit in stdio's buffer, so a failed write can first show at this
            // flush. Arguments after --help are not read.
            if (std::fflush(stdout) == 0) return ExitStatus::OK;
            std::fprintf(stderr, "kavhost: cannot write the help: %s\n", std::strerror(errno));
            return ExitStatus::HOST_FAILED;
        } else {
            return usage_error("unknown option '" + host::escape_text(a, "", 40) + "'");
        }
    }
    // Lies outside the exit statuses, which start at 0: main goes on only for a negative value, so
    // the OK after --help also ends the run.
    return -1;
}

}  // namespace kav::kavhost
