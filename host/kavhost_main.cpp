// kavhost: loads the module as the host system does and evaluates calls.
// See usage_text below and the README for options and exit statuses.
//
// The module always runs in a driver, a child process (kavdrive32 for the
// DLL, kavdrive for the native library): a fault or a hang of module code
// ends the driver, not kavhost, and is reported against the call that hit
// it; the next call goes to a new driver.
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/function_table.h"
#include "frame/status.h"
#include "host/exit_status.h"
#include "host/session.h"
#include "numeric/control_words.h"

namespace {

using kav::host::CallFailure;
using kav::host::ExitStatus;
using kav::host::ModuleSession;
using kav::host::StartFailure;
using kav::host::WireCall;
using kav::host::WireResult;

constexpr const char* USAGE_TEXT =
    "usage: kavhost [OPTION...] [--] [FUNCTION ARG...]\n"
    "\n"
    "Evaluates FUNCTION on its arguments, or without one, one call per line of\n"
    "standard input (blank lines and lines starting with # are skipped).\n"
    "\n"
    "functions: abs ceil floor snap int mod recip round sign sqrt trunc_len\n"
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
    "  --timeout=SECONDS  how long to wait for any answer of the driver (default 5)\n"
    "  --ignore-checksum  load a DLL whose PE checksum does not match\n"
    "  --quiet            do not print the module's identity\n"
    "  --help             this text\n"
    "\n"
    "exit status (the highest that applies):\n"
    "  0  every call was evaluated without fault\n"
    "  1  bad input: a line or argument that is not a call (others still run)\n"
    "  2  a bad option\n"
    "  3  the module was refused: missing, not a regular file, too large, damaged\n"
    "  4  a module fault: a signal or a hang in module code, an escaped floating-point\n"
    "     exception, a stray write, an unknown status (the next call gets a new driver)\n"
    "  5  kavhost failed: the driver cannot be run or broke the protocol, or the\n"
    "     results could not be written\n";

// Longest input line read.
constexpr std::size_t MAX_LINE_BYTES = 4096;
constexpr double MAX_TIMEOUT_SECONDS = 3600;

struct FunctionInfo {
    const char* name;
    unsigned slot;
    int min_args;
    int max_args;
};

constexpr FunctionInfo FUNCTIONS[] = {
    {"abs", kav::SLOT_ABS, 1, 1},       {"ceil", kav::SLOT_CEIL, 1, 1},   {"floor", kav::SLOT_FLOOR, 1, 1},
    {"snap", kav::SLOT_SNAP, 1, 1},     {"int", kav::SLOT_INT, 1, 1},     {"mod", kav::SLOT_MOD, 2, 2},
    {"recip", kav::SLOT_RECIP, 1, 1},   {"round", kav::SLOT_ROUND, 1, 2}, {"sign", kav::SLOT_SIGN, 1, 1},
    {"sqrt", kav::SLOT_SQRT, 1, 1},     {"trunc_len", kav::SLOT_TRUNC_LEN, 2, 2},
};

const FunctionInfo* find_function(const std::string& name) {
    for (const FunctionInfo& f : FUNCTIONS)
        if (name == f.name) return &f;
    return nullptr;
}

// Exactly 1 to `max_digits` hex digits.
bool parse_hex(const std::string& text, std::size_t max_digits, unsigned& value) {
    if (text.empty() || text.size() > max_digits) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

// A number of the call: raw bits, or a decimal or hexadecimal floating-point
// number that reads as itself. Empty on success, else why not.
std::string parse_number(const std::string& text, std::uint64_t& bits) {
    if (text.rfind("bits:", 0) == 0) {
        const std::string hex = text.substr(5);
        if (hex.empty() || hex.size() > 16) return "is not a number";
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        return ec == std::errc() && end == hex.data() + hex.size() ? "" : "is not a number";
    }
    if (text.empty()) return "is not a number";
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return "is not a number";
    // A number written as nonzero that reads as infinity or zero has lost
    // its value; a subnormal one keeps it (the C library still says ERANGE).
    if (errno == ERANGE && std::isinf(value)) return "is too large for a double (it would read as infinity)";
    if (errno == ERANGE && value == 0) return "is too small for a double (it would read as zero)";
    std::memcpy(&bits, &value, 8);
    return "";
}

const char* status_name(std::int32_t status) {
    switch (status) {
    case kav::RC_OK: return "RC_OK";
    case kav::RC_MISSING_OPERAND: return "RC_MISSING_OPERAND";
    case kav::RC_INVALID_ARGUMENT: return "RC_INVALID_ARGUMENT";
    default: return nullptr;
    }
}

std::string shortest(std::uint64_t bits) {
    if ((bits & 0x7FF0'0000'0000'0000) == 0x7FF0'0000'0000'0000) return "missing";
    double value;
    std::memcpy(&value, &bits, 8);
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

// Splits a line into words at blanks and tabs (a CR before the end counts as
// a blank). Empty on success, else the control character found.
std::string split(std::string line, std::vector<std::string>& words) {
    words.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string word;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else if (c < 0x20 || c == 0x7F) {
            char text[96];
            std::snprintf(text, sizeof text, "control character 0x%02X%s at column %zu", c,
                          c == 0 ? " (NUL)" : c == '\r' ? " (carriage return)" : c == 0x1B ? " (escape)" : "", i + 1);
            return text;
        } else {
            word += static_cast<char>(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return "";
}

struct Options {
    bool native = false;
    std::string native_path = KAV_DEFAULT_NATIVE;
    std::string dll_path = KAV_DEFAULT_DLL;
    std::string driver_path;  // empty: the vehicle's default
    std::uint16_t cw = kav::CW_DEFAULT;
    std::uint8_t flags = 0;
    double timeout = 5.0;
    bool verify_checksum = true;
    bool quiet = false;
};

// A call read from words.
struct Call {
    const FunctionInfo* function = nullptr;
    WireCall wire;
    std::string text;  // as written: "round(2.675, 0.01)"
};

// Empty on success, else the message.
std::string read_call(const std::vector<std::string>& words, const Options& options, Call& call) {
    const FunctionInfo* f = find_function(words[0]);
    if (f == nullptr)
        return "unknown function '" + kav::host::escape_text(words[0], "", 40) +
               "' (functions: abs ceil floor snap int mod recip round sign sqrt trunc_len)";
    const int count = static_cast<int>(words.size()) - 1;
    if (count < f->min_args || count > f->max_args) {
        char text[96];
        if (f->min_args == f->max_args)
            std::snprintf(text, sizeof text, "%s takes %d argument%s, not %d", f->name, f->min_args,
                          f->min_args == 1 ? "" : "s", count);
        else
            std::snprintf(text, sizeof text, "%s takes %d or %d arguments, not %d", f->name, f->min_args, f->max_args,
                          count);
        return text;
    }
    call.function = f;
    call.wire = WireCall{};
    call.wire.slot = f->slot;
    call.wire.cw = options.cw;
    call.wire.flags = options.flags;
    std::uint64_t* operands[2] = {&call.wire.x, &call.wire.y};
    for (int i = 0; i < count; ++i) {
        const std::string why = parse_number(words[i + 1], *operands[i]);
        if (!why.empty())
            return "'" + kav::host::escape_text(words[i + 1], "", 60) + "' " + why + " (argument " +
                   std::to_string(i + 1) + " of " + f->name + ")";
    }
    call.wire.arg_count = count;
    call.wire.y_unreadable = count == 1 && kav::host::is_block_slot(f->slot);
    call.text = words[0] + "(";
    for (int i = 0; i < count; ++i) call.text += (i ? ", " : "") + words[i + 1];
    call.text += ")";
    return "";
}

// Standard input in lines of at most MAX_LINE_BYTES.
class LineReader {
public:
    // False at the end of input; `too_long` marks a line that was cut.
    bool next(std::string& line, bool& too_long) {
        line.clear();
        too_long = false;
        int c;
        bool any = false;
        while ((c = std::getchar()) != EOF) {
            any = true;
            if (c == '\n') return true;
            if (line.size() < MAX_LINE_BYTES) line += static_cast<char>(c);
            else too_long = true;
        }
        return any;
    }
};

// Runs calls on the driver, restarting it after a fault, and keeps the exit
// status.
class Runner {
public:
    explicit Runner(const Options& options) : options_(options) {}

    // Opens the driver; reports and returns false if it does not come up.
    bool start() {
        kav::host::DriverOptions d;
        d.module = options_.native ? options_.native_path : options_.dll_path;
        d.driver = !options_.driver_path.empty() ? options_.driver_path
                   : options_.native             ? KAV_DEFAULT_NATIVE_DRIVER
                                                 : KAV_DEFAULT_DRIVER;
        d.emulator = options_.native ? "" : KAV_QEMU;
        d.verify_checksum = options_.verify_checksum;
        d.timeout = options_.timeout;
        std::string error;
        StartFailure failure;
        session_ = kav::host::open_driver(d, error, &failure);
        if (session_) return true;
        switch (failure) {
        case StartFailure::Refused:
            if (error.find(": CheckSum ") != std::string::npos)
                error += " (--ignore-checksum loads it all the same)";
            complain(ExitStatus::REFUSED, "cannot load the module: " + error);
            break;
        case StartFailure::ModuleFault:
            complain(ExitStatus::MODULE_FAULT, "the module failed while starting: " + error);
            break;
        default:
            complain(ExitStatus::HOST_FAILED, error);
            break;
        }
        return false;
    }

    bool print_identity() {
        kav::host::WireIdentity id;
        std::string error;
        if (!session_->identity(id, error)) {
            complain(ExitStatus::HOST_FAILED, "cannot read the module's identity: " + error);
            return false;
        }
        std::printf("%s: %s version %s, release %s, revision %s, built %s, descriptor %s\n",
                    options_.native ? options_.native_path.c_str() : options_.dll_path.c_str(), id.tag.c_str(),
                    id.version.c_str(), id.release.c_str(), id.revision.c_str(), id.build_date.c_str(),
                    id.name.c_str());
        return written();
    }

    // Evaluates one call and prints its result, or reports why there is
    // none. False when kavhost cannot go on.
    bool run(const Call& call, const std::string& where) {
        if (!session_ && !start()) return false;
        const WireResult r = session_->call(call.wire);
        const std::string what = where + call.text + ": ";
        const std::string fault = "module fault in num_" + std::string(call.function->name) + ": ";
        switch (r.failure) {
        case CallFailure::None:
            break;
        case CallFailure::Protocol:
            complain(ExitStatus::HOST_FAILED, what + r.fault.substr(8));
            return false;
        default:  // a fault, a hang, or the end of the driver in module code
            complain(ExitStatus::MODULE_FAULT, what + fault + r.fault.substr(8));
            session_.reset();
            return true;
        }
        const char* status = status_name(r.status);
        if (!r.fault.empty() || status == nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, "returned the unknown status %" PRId32 " (0x%" PRIX32 ")", r.status,
                          static_cast<std::uint32_t>(r.status));
            complain(ExitStatus::MODULE_FAULT, what + fault + (r.fault.empty() ? text : r.fault));
            session_.reset();  // the test host may be damaged: go on with a new one
            return true;
        }
        std::printf("%s = %s  0x%016" PRIX64 "  %s", call.text.c_str(), shortest(r.result).c_str(), r.result, status);
        if (kav::host::is_block_slot(call.wire.slot) && r.flags != options_.flags) std::printf("  flags 0x%02X", r.flags);
        std::printf("\n");
        return written();
    }

    void complain(ExitStatus status, const std::string& message) {
        std::fflush(stdout);
        std::fprintf(stderr, "kavhost: %s\n", message.c_str());
        note(status);
    }
    void note(ExitStatus status) {
        if (status > status_) status_ = status;
    }
    int status() const { return status_; }

    // False, after saying so, when standard output has failed.
    bool written() {
        if (std::fflush(stdout) == 0) return true;
        const int saved = errno;
        std::fprintf(stderr, "kavhost: cannot write the results: %s\n", std::strerror(saved));
        note(ExitStatus::HOST_FAILED);
        return false;
    }

private:
    const Options& options_;
    std::unique_ptr<ModuleSession> session_;
    ExitStatus status_ = ExitStatus::OK;
};

int usage_error(const std::string& message) {
    std::fprintf(stderr, "kavhost: %s\n%s", message.c_str(), "try kavhost --help\n");
    return ExitStatus::USAGE;
}

// Reads the options; -1 to go on, else the exit status.
int parse_options(int argc, char** argv, Options& options, std::vector<std::string>& words) {
    bool options_done = false;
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
            options_done = true;
        } else if (options_done || a.rfind("--", 0) != 0 || !words.empty()) {
            words.push_back(a);
        } else if (a == "--native") {
            options.native = true;
        } else if (value(a, "--native=", v)) {
            if (v.empty()) return usage_error("--native= needs a path");
            options.native = true;
            options.native_path = v;
        } else if (value(a, "--dll=", v)) {
            if (v.empty()) return usage_error("--dll= needs a path");
            options.dll_path = v;
        } else if (value(a, "--driver=", v)) {
            if (v.empty()) return usage_error("--driver= needs a path");
            options.driver_path = v;
        } else if (value(a, "--cw=", v)) {
            if (!parse_hex(v, 4, hex))
                return usage_error("--cw needs 1 to 4 hex digits, not '" + kav::host::escape_text(v, "", 40) + "'");
            options.cw = static_cast<std::uint16_t>(hex);
        } else if (value(a, "--flags=", v)) {
            if (!parse_hex(v, 2, hex))
                return usage_error("--flags needs 1 or 2 hex digits, not '" + kav::host::escape_text(v, "", 40) + "'");
            options.flags = static_cast<std::uint8_t>(hex);
        } else if (value(a, "--timeout=", v)) {
            char* end = nullptr;
            const double seconds = v.empty() ? 0 : std::strtod(v.c_str(), &end);
            if (v.empty() || end != v.c_str() + v.size() || !(seconds > 0 && seconds <= MAX_TIMEOUT_SECONDS))
                return usage_error("--timeout needs a number of seconds above 0 and at most 3600, not '" +
                                   kav::host::escape_text(v, "", 40) + "'");
            options.timeout = seconds;
        } else if (a == "--ignore-checksum") {
            options.verify_checksum = false;
        } else if (a == "--quiet") {
            options.quiet = true;
        } else if (a == "--help") {
            std::fputs(USAGE_TEXT, stdout);
            return ExitStatus::OK;
        } else {
            return usage_error("unknown option '" + kav::host::escape_text(a, "", 40) + "'");
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // A driver that has gone, or a reader of our output that has, must not
    // end kavhost unannounced.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    std::vector<std::string> words;
    if (int done = parse_options(argc, argv, options, words); done >= 0) return done;

    Runner runner(options);
    if (!runner.start()) return runner.status();
    if (!options.quiet && !runner.print_identity()) return runner.status();

    Call call;
    if (!words.empty()) {
        std::string error;
        for (const std::string& w : words) {
            std::vector<std::string> parts;
            if (std::string bad = split(w, parts); !bad.empty()) {
                error = "argument '" + kav::host::escape_text(w, "", 60) + "': " + bad;
                break;
            }
        }
        if (error.empty()) error = read_call(words, options, call);
        if (!error.empty()) {
            runner.complain(ExitStatus::BAD_INPUT, error);
            return runner.status();
        }
        runner.run(call, "");
        return runner.status();
    }

    LineReader reader;
    std::string line;
    bool too_long = false;
    std::vector<std::string> line_words;
    for (std::size_t number = 1; reader.next(line, too_long); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        if (too_long) {
            runner.complain(ExitStatus::BAD_INPUT, where + "longer than " + std::to_string(MAX_LINE_BYTES) + " bytes");
            continue;
        }
        if (std::string bad = split(line, line_words); !bad.empty()) {
            runner.complain(ExitStatus::BAD_INPUT, where + bad);
            continue;
        }
        if (line_words.empty() || line_words[0][0] == '#') continue;
        if (std::string error = read_call(line_words, options, call); !error.empty()) {
            runner.complain(ExitStatus::BAD_INPUT, where + error);
            continue;
        }
        if (!runner.run(call, where)) {
            std::fprintf(stderr, "kavhost: stopped at line %zu; the lines after it were not run\n", number);
            break;
        }
    }
    return runner.status();
}
