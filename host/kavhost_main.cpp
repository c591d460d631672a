// kavhost: loads the module as the host system does and evaluates calls.
// See usage_text below and the README for options and exit statuses.
//
// The module always runs in a driver, a child process (kavdrive32 for the
// DLL, kavdrive for the native library): a fault or a hang of module code
// ends the driver, not kavhost, and is reported against the call that hit
// it; the next call goes to a new driver. Lines of standard input stream to
// the driver in batches, results coming out in input order (Stream below).
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "frame/double_bits.h"
#include "frame/function_table.h"
#include "frame/status.h"
#include "host/exit_status.h"
#include "host/session.h"
#include "numeric/arch/x87/control_words.h"

namespace {

using kav::host::CallFailure;
using kav::host::ExitStatus;
using kav::host::ModuleSession;
using kav::host::StartFailure;
using kav::host::WireCall;
using kav::host::WireResult;

// The functions' names from the frame's list, each after a blank: " abs ceil ...".
#define KAV_NAME_AFTER_BLANK(slot, constant, name, form, fewest, most) " " #name
#define FUNCTION_NAMES KAV_FUNCTIONS(KAV_NAME_AFTER_BLANK)

constexpr const char* USAGE_TEXT =
    "usage: kavhost [OPTION...] [--] [FUNCTION ARG...]\n"
    "\n"
    "Evaluates FUNCTION on its arguments, or without one, one call per line of\n"
    "standard input (blank lines and lines starting with # are skipped).\n"
    "\n"
    "functions:" FUNCTION_NAMES "\n"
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
    if (kav::exponent_field(bits) == kav::DOUBLE_EXPONENT_MAX) return "missing";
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
    const kav::FunctionInfo* function = nullptr;
    WireCall wire;
    std::string text;  // as written: "round(2.675, 0.01)"
};

// Empty on success, else the message.
std::string read_call(const std::vector<std::string>& words, const Options& options, Call& call) {
    const kav::FunctionInfo* f = kav::function_named(words[0]);
    if (f == nullptr)
        return "unknown function '" + kav::host::escape_text(words[0], "", 40) +
               "' (functions:" FUNCTION_NAMES ")";
    const int count = static_cast<int>(words.size()) - 1;
    if (count < f->fewest_operands || count > f->most_operands) {
        char text[96];
        if (f->fewest_operands == f->most_operands)
            std::snprintf(text, sizeof text, "%s takes %d argument%s, not %d", f->name, f->fewest_operands,
                          f->fewest_operands == 1 ? "" : "s", count);
        else
            std::snprintf(text, sizeof text, "%s takes %d or %d arguments, not %d", f->name, f->fewest_operands, f->most_operands,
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

// Standard input, read in large pieces when poll says there is something,
// and cut into lines of at most MAX_LINE_BYTES.
class Input {
public:
    // One read of what is there; false at the end of input.
    bool fill() {
        if (pos_ > 0 && pos_ == buffer_.size()) {
            buffer_.clear();
            pos_ = 0;
        }
        char chunk[65536];
        ssize_t n;
        do n = read(0, chunk, sizeof chunk);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        if (skipping_) {
            // The rest of an overlong line: dropped up to its end.
            const void* end = std::memchr(chunk, '\n', static_cast<std::size_t>(n));
            if (end == nullptr) return true;
            skipping_ = false;
            const std::size_t used = static_cast<const char*>(end) - chunk + 1;
            buffer_.append(chunk + used, static_cast<std::size_t>(n) - used);
            return true;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // The next whole line (at the end of input also a last one without its
    // newline); `too_long` marks one over the limit, whose text is dropped.
    bool next(std::string& line, bool& too_long) {
        too_long = false;
        const std::size_t newline = buffer_.find('\n', pos_);
        const std::size_t available = buffer_.size() - pos_;
        if (newline == std::string::npos) {
            if (available > MAX_LINE_BYTES) {
                too_long = true;
                skipping_ = true;
                buffer_.clear();
                pos_ = 0;
                return true;
            }
            if (!eof_ || available == 0) return false;
            line.assign(buffer_, pos_, available);
            pos_ = buffer_.size();
            return true;
        }
        too_long = newline - pos_ > MAX_LINE_BYTES;
        line.assign(buffer_, pos_, too_long ? 0 : newline - pos_);
        pos_ = newline + 1;
        if (pos_ > buffer_.size() / 2 && pos_ > 65536) {
            buffer_.erase(0, pos_);
            pos_ = 0;
        }
        return true;
    }

    // The end of input has been read; exhausted: and every line taken.
    bool at_end() const { return eof_; }
    bool exhausted() const { return eof_ && pos_ == buffer_.size(); }
    // True when a read would not wait.
    static bool ready() {
        pollfd p{0, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }

private:
    std::string buffer_;
    std::size_t pos_ = 0;
    bool eof_ = false;
    bool skipping_ = false;
};

// The driver, and the exit status.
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
        return flushed();
    }

    std::unique_ptr<ModuleSession>& session() { return session_; }
    const Options& options() const { return options_; }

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
    bool flushed() {
        if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
        if (!output_lost_)
            std::fprintf(stderr, "kavhost: cannot write the results: %s\n", std::strerror(errno ? errno : EIO));
        output_lost_ = true;
        note(ExitStatus::HOST_FAILED);
        return false;
    }

private:
    const Options& options_;
    std::unique_ptr<ModuleSession> session_;
    ExitStatus status_ = ExitStatus::OK;
    bool output_lost_ = false;
};

// Calls in input order, sent to the driver in batches with several batches
// in flight, results printed in input order as soon as they are known. A
// fault is reported against its call (the driver answers the calls before
// it first), and the calls after it go to a new driver. A hang, or a driver
// that ends without a word, cannot be pinned on a call of the batch: its
// calls go again one at a time, so that the one that fails is found.
class Stream {
public:
    explicit Stream(Runner& runner) : runner_(runner) {}

    // An input line: a call, bad input, or nothing (blank or a comment).
    void add_line(std::size_t number, const std::string& line, bool too_long, bool numbered) {
        Entry e;
        e.where = numbered ? "line " + std::to_string(number) + ": " : "";
        std::vector<std::string>& words = words_;
        if (too_long) {
            e.message = "longer than " + std::to_string(MAX_LINE_BYTES) + " bytes";
        } else if (std::string bad = split(line, words); !bad.empty()) {
            e.message = bad;
        } else if (words.empty() || words[0][0] == '#') {
            return;
        } else {
            e.message = read_call(words, runner_.options(), e.call);
        }
        add(std::move(e));
    }

    // A call given as words (the command line).
    void add_words(const std::vector<std::string>& words) {
        Entry e;
        for (const std::string& w : words) {
            std::vector<std::string> parts;
            if (std::string bad = split(w, parts); !bad.empty()) {
                e.message = "argument '" + kav::host::escape_text(w, "", 60) + "': " + bad;
                break;
            }
        }
        if (e.message.empty()) e.message = read_call(words, runner_.options(), e.call);
        add(std::move(e));
    }

    // Runs every call, reading standard input first if `from_input`.
    // Returns the exit status.
    int run(bool from_input) {
        Input input;
        bool input_open = from_input;  // more lines may come
        std::size_t number = 0;
        std::string line;
        for (;;) {
            bool too_long = false;
            while (input_open && entries_.size() < MAX_AHEAD && input.next(line, too_long))
                add_line(++number, line, too_long, true);
            if (input_open && input.exhausted()) input_open = false;

            collect();
            const bool input_quiet = !input_open || entries_.size() >= MAX_AHEAD || input.at_end() || !Input::ready();
            if (!send(input_quiet) || !print_ready()) break;
            if (!input_open && entries_.empty()) break;

            if (!runner_.flushed()) return runner_.status();
            const bool watch_input = input_open && !input.at_end() && entries_.size() < MAX_AHEAD;
            auto& session = runner_.session();
            if (session && !in_flight_.empty()) {
                const double left = deadline_ - now();
                if (left <= 0) {
                    lost(session->timed_out());
                    continue;
                }
                if (session->wait(static_cast<int>(left * 1000) + 1, watch_input ? 0 : -1)) input.fill();
            } else if (watch_input) {
                pollfd p{0, POLLIN, 0};
                poll(&p, 1, -1);
                input.fill();
            }
        }
        if (stopped_at_ != 0)
            std::fprintf(stderr, "kavhost: stopped at line %zu; the lines after it were not run\n", stopped_at_);
        runner_.flushed();
        return runner_.status();
    }

private:
    struct Entry {
        std::string where;    // "line 12: ", or empty
        std::string message;  // bad input, or empty for a call
        Call call;
        bool done = false;    // bad input, or a call whose outcome is known
        WireResult result;
    };

    // Calls buffered ahead of the output, calls per batch, calls in flight.
    static constexpr std::size_t MAX_AHEAD = 16384;
    static constexpr std::size_t BATCH_CALLS = 256;
    static constexpr std::size_t MAX_IN_FLIGHT = 4 * BATCH_CALLS;

    static double now() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
    }

    Entry& at(std::size_t index) { return entries_[index - first_]; }

    void add(Entry e) {
        e.done = !e.message.empty();
        entries_.push_back(std::move(e));
        if (!entries_.back().done) unsent_.push_back(first_ + entries_.size() - 1);
    }

    // Calls not answered go back to the front of the queue, to a new driver.
    void requeue(std::size_t careful) {
        unsent_.insert(unsent_.begin(), in_flight_.begin(), in_flight_.end());
        in_flight_.clear();
        careful_ = careful;
        runner_.session().reset();
    }

    void answer(const WireResult& r) {
        at(in_flight_.front()).result = r;
        at(in_flight_.front()).done = true;
        in_flight_.pop_front();
    }

    // A failure without a reply (a timeout, a driver that ended): the call's
    // own if it was alone in flight, else the batch goes again, one by one.
    void lost(const WireResult& r) {
        if (in_flight_.size() == 1) {
            answer(r);
            careful_ = 0;  // found: the rest of its batch goes as a batch again
            runner_.session().reset();
        } else {
            requeue(in_flight_.size());
        }
    }

    // The replies that have come.
    void collect() {
        auto& session = runner_.session();
        WireResult r;
        while (session && !in_flight_.empty() && session->take_result(r)) {
            deadline_ = now() + session->timeout();
            switch (r.failure) {
            case CallFailure::None:
                answer(r);
                // A call the test host found at fault may have damaged the
                // driver: the calls after it go to a new one.
                if (!r.fault.empty() || status_name(r.status) == nullptr) requeue(0);
                break;
            case CallFailure::Protocol:
                answer(r);
                break;
            case CallFailure::Fault:
                answer(r);
                requeue(0);
                break;
            default:
                lost(r);
                break;
            }
        }
    }

    // Sends calls while there is room in flight; a part batch only when the
    // input has nothing more for now. False when no driver starts.
    bool send(bool input_quiet) {
        auto& session = runner_.session();
        while (!unsent_.empty() && in_flight_.size() < MAX_IN_FLIGHT && stopped_at_ == 0) {
            std::size_t count = std::min(BATCH_CALLS, unsent_.size());
            if (careful_ > 0) {
                if (!in_flight_.empty()) break;
                count = 1;
                --careful_;
            } else if (count < BATCH_CALLS && !input_quiet) {
                break;
            }
            if (!session) {
                if (!in_flight_.empty()) break;
                if (!runner_.start()) {
                    stopped_at_ = line_of(unsent_.front());
                    return print_ready();
                }
            }
            batch_.clear();
            for (std::size_t i = 0; i < count; ++i) batch_.push_back(at(unsent_[i]).call.wire);
            if (in_flight_.empty()) deadline_ = now() + session->timeout();
            session->send(batch_);
            in_flight_.insert(in_flight_.end(), unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(count));
            unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(count));
        }
        return stopped_at_ == 0;
    }

    std::size_t line_of(std::size_t index) {
        const std::string& where = at(index).where;
        return where.empty() ? 1 : std::strtoul(where.c_str() + 5, nullptr, 10);
    }

    // Prints the outcomes that are known, in input order. False when
    // kavhost cannot go on.
    bool print_ready() {
        while (!entries_.empty() && entries_.front().done) {
            Entry& e = entries_.front();
            const bool go_on = e.message.empty() ? print_result(e) : (runner_.complain(ExitStatus::BAD_INPUT,
                                                                                       e.where + e.message), true);
            if (!go_on) stopped_at_ = line_of(first_);
            entries_.pop_front();
            ++first_;
            if (!go_on || std::ferror(stdout)) return go_on && runner_.flushed();
        }
        return stopped_at_ == 0;
    }

    bool print_result(const Entry& e) {
        const Call& call = e.call;
        const WireResult& r = e.result;
        const std::string what = e.where + call.text + ": ";
        const std::string fault = "module fault in num_" + std::string(call.function->name) + ": ";
        if (r.failure == CallFailure::Protocol) {
            runner_.complain(ExitStatus::HOST_FAILED, what + r.fault.substr(8));
            return false;
        }
        if (r.failure != CallFailure::None) {  // a fault, a hang, or the end of the driver in module code
            runner_.complain(ExitStatus::MODULE_FAULT, what + fault + r.fault.substr(8));
            return true;
        }
        const char* status = status_name(r.status);
        if (!r.fault.empty() || status == nullptr) {
            char text[64];
            std::snprintf(text, sizeof text, "returned the unknown status %" PRId32 " (0x%" PRIX32 ")", r.status,
                          static_cast<std::uint32_t>(r.status));
            runner_.complain(ExitStatus::MODULE_FAULT, what + fault + (r.fault.empty() ? text : r.fault));
            return true;
        }
        std::printf("%s = %s  0x%016" PRIX64 "  %s", call.text.c_str(), shortest(r.result).c_str(), r.result, status);
        if (kav::host::is_block_slot(call.wire.slot) && r.flags != runner_.options().flags)
            std::printf("  flags 0x%02X", r.flags);
        std::putchar('\n');
        return true;
    }

    Runner& runner_;
    std::deque<Entry> entries_;        // from the oldest not yet printed, in input order
    std::size_t first_ = 0;            // the index of entries_.front()
    std::deque<std::size_t> unsent_;   // calls to send, in order
    std::deque<std::size_t> in_flight_;  // calls sent to the driver, in order
    std::size_t careful_ = 0;          // calls to send one at a time
    double deadline_ = 0;              // for the next reply
    std::size_t stopped_at_ = 0;       // the line kavhost stopped at, or 0
    std::vector<WireCall> batch_;
    std::vector<std::string> words_;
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

    static char output[1 << 16];
    std::setvbuf(stdout, output, _IOFBF, sizeof output);
    Runner runner(options);
    if (!runner.start()) return runner.status();
    if (!options.quiet && !runner.print_identity()) return runner.status();

    Stream stream(runner);
    if (!words.empty()) stream.add_words(words);
    return stream.run(words.empty());
}
