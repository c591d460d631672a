#include "host/session.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/module_file.h"
#include "host/pe_image.h"
#include "host/sha256.h"

namespace kav::host {

namespace {

constexpr const char* HELLO = "hello";
constexpr const char* READY = "ready";

// The rest is written only on a match; a text shorter than the head simply does not match.
bool starts_with(const std::string& text, const char* head, std::string* rest = nullptr) {
    std::size_t n = std::strlen(head);
    if (text.compare(0, n, head) != 0) return false;
    if (rest) *rest = text.substr(n);
    return true;
}

// `message`, and the tail of what the driver wrote to its standard error if
// it wrote anything.
std::string with_error_output(DriverProcess& process, std::string message) {
    if (std::string err = process.error_output(); !err.empty()) message += "; its standard error: " + err;
    return message;
}

// A batch program's patience: a driver under an emulator on a busy machine
// may take long over a batch.
constexpr double BATCH_PROGRAM_TIMEOUT = 120.0;

}  // namespace

// Dropping the session ends its driver, which is how the openers clean up when they return null.
ModuleSession::~ModuleSession() { process_.stop(); }

std::string ModuleSession::seconds() const {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", driver_timeout());
    return text;
}

// Only builds the result; callers change alive_ or worker_lost_ themselves.
CallResult ModuleSession::lost(CallFailure failure, const std::string& detail) {
    CallResult r;
    r.status = -1;
    r.failure = failure;
    r.fault = detail;
    return r;
}

// Only the driver writes the protocol (module code runs in its worker, which
// holds no descriptor of it): a reply out of step is the driver's failure.
CallResult ModuleSession::out_of_step(const std::string& what) {
    alive_ = false;
    process_.stop(true);
    return lost(CallFailure::Protocol, "the driver's replies are out of step: " + what);
}

CallResult ModuleSession::reply_of(const std::string& line) {
    CallResult r;
    CallId id = 0;
    bool id_given = true;
    std::string rest;
    const bool due = !expected_.empty();
    const CallId want = due ? expected_.front() : 0;
    auto check = [&](const CallResult& result) {
        if (!due) return out_of_step("a reply for call " + std::to_string(id) + " when no call was due");
        if (id_given && id != want)
            return out_of_step("a reply for call " + std::to_string(id) + " where call " + std::to_string(want) +
                               "'s was due");
        expected_.pop_front();
        return result;
    };
    if (parse_result(line, id, r)) return check(r);
    if (parse_call_reply(line, "error", id, id_given, rest))
        return check(lost(CallFailure::Protocol, "the driver refused the request: " + rest));
    if (parse_call_reply(line, "fault", id, id_given, rest) && id_given) {
        // What the emulator's filter refused in the worker it stopped is
        // what happened to the call.
        if (std::string refused = process_.take_refusal(); !refused.empty()) rest = refused;
        CallResult fault = check(lost(CallFailure::Fault, rest));
        worker_lost_ = true;  // the driver waits to resume
        return fault;
    }
    alive_ = false;
    process_.stop(true);
    return lost(CallFailure::Protocol, "the driver's reply is not one: '" + escape_text(line) + "'");
}

// Returns false only when no line is available and the driver is still running; the caller then
// tries again or gives up with timed_out.
bool ModuleSession::take_result(CallResult& result) {
    // Calls still queued behind a lost one each get this answer. expected_ is not popped here;
    // restart clears it.
    if (!alive_ || worker_lost_) {
        result = lost(CallFailure::Ended, "no reply: the driver ended at an earlier call");
        return true;
    }
    std::string line;
    // Lines are taken before the end is checked, so replies written just before the driver ended
    // are still delivered.
    if (process_.take_line(line)) {
        result = reply_of(line);
        return true;
    }
    if (!process_.ended()) return false;
    alive_ = false;
    result = lost(CallFailure::Ended,
                  with_error_output(process_, "the driver ended without a reply (it " + process_.ending() + ")"));
    return true;
}

CallResult ModuleSession::timed_out() {
    alive_ = false;
    process_.stop(true);
    return lost(CallFailure::Timeout, "the driver did not answer within " + seconds() + "; it was stopped");
}

// The driver stops a worker whose call takes longer than the timeout and
// says so; it is given that long, as long again and a second more (for a
// timeout under a second, as long as the timeout) before it counts as hung.
double ModuleSession::driver_timeout() const { return 2 * options_.timeout + std::min(1.0, options_.timeout); }

void ModuleSession::send(std::span<const Call> calls) {
    if (!alive_ || calls.empty()) return;
    std::string requests = "batch " + std::to_string(calls.size()) + "\n";
    for (const Call& call : calls) {
        // The id is recorded before the increment below, so the queue holds exactly what is sent.
        // With next_id_ at 5, two calls go out as "batch 2" followed by calls 5 and 6, and
        // next_id_ ends at 7.
        expected_.push_back(next_id_);
        (requests += format_call(next_id_++, call)) += '\n';
    }
    process_.send(requests);
}

bool ModuleSession::identity(WireIdentity& identity, std::string& error) {
    if (!alive_) {
        error = "the driver has ended";
        return false;
    }
    process_.send("identity\n");
    std::string line;
    DriverProcess::Got got = process_.read_line(line, driver_timeout());
    if (got == DriverProcess::Got::Line && parse_identity(line, identity)) return true;
    error = got == DriverProcess::Got::Line    ? "the driver's identity reply is not one: '" + escape_text(line) + "'"
            : got == DriverProcess::Got::Timeout ? "no identity within " + seconds()
                                                 : "the driver ended (it " + process_.ending() + ")";
    return false;
}

bool ModuleSession::restart() {
    if (!alive_) return false;
    process_.discard_input();
    // The next call's id marks the "ready" that answers this resume: any
    // line before it, a "ready" too, is what the old worker still said.
    const std::string mark = " " + std::to_string(next_id_);
    process_.send(std::string(worker_lost_ ? "" : "quit\n") + "resume" + mark + "\n");
    // What the old worker still says (replies to requests it had read, its
    // fault), up to "ready".
    std::string line;
    for (;;) {
        if (process_.read_line(line, driver_timeout()) != DriverProcess::Got::Line) break;
        if (line == READY + mark) {
            worker_lost_ = false;
            expected_.clear();
            return full_memory_check_ || set_full_memory_check(false);
        }
        CallId id;
        bool id_given;
        std::string rest;
        CallResult r;
        if (!parse_result(line, id, r) && !parse_call_reply(line, "error", id, id_given, rest) &&
            !parse_call_reply(line, "fault", id, id_given, rest) && !starts_with(line, READY))
            break;
    }
    alive_ = false;
    process_.stop(true);
    return false;
}

bool ModuleSession::set_full_memory_check(bool full) {
    if (!alive_ || worker_lost_) return false;
    full_memory_check_ = full;
    const std::string request = full ? "memcheck full" : "memcheck quick";
    process_.send(request + "\n");
    std::string line;
    return process_.read_line(line, driver_timeout()) == DriverProcess::Got::Line && line == request;
}

std::unique_ptr<ModuleSession> open_driver(const DriverOptions& options, std::string& error, StartFailure* failure) {
    StartFailure ignored;
    StartFailure& why = failure ? *failure : ignored;
    why = StartFailure::Driver;
    std::unique_ptr<ModuleSession> session(new ModuleSession(options));
    DriverProcess& p = session->process_;
    char timeout[40];
    std::snprintf(timeout, sizeof timeout, "--timeout=%g", options.timeout);
    std::vector<std::string> args{"--protocol-fd=" + std::to_string(PROTOCOL_FD), timeout};
    if (options.module_fd >= 0) {
        args.push_back("--module=/proc/self/fd/" + std::to_string(MODULE_FD));
        args.push_back("--module-name=" + options.module);
    } else {
        args.push_back("--module=" + options.module);
    }
    if (!options.verify_checksum) args.push_back("--ignore-checksum");
    if (!p.start(options.driver, args, options.emulator, error, options.module_fd)) return nullptr;
    return ModuleSession::greeted(std::move(session), error, why);
}

std::unique_ptr<ModuleSession> open_played_driver(const DriverOptions& options, int to_child, int from_child,
                                                  int errors, std::function<void()> pump, std::string& error,
                                                  StartFailure* failure) {
    StartFailure ignored;
    StartFailure& why = failure ? *failure : ignored;
    why = StartFailure::Driver;
    std::unique_ptr<ModuleSession> session(new ModuleSession(options));
    // Uses descriptors supplied by the caller in place of a started process; the greeting is
    // checked in the same way.
    session->process_.play(to_child, from_child, errors, std::move(pump));
    return ModuleSession::greeted(std::move(session), error, why);
}

std::unique_ptr<ModuleSession> ModuleSession::greeted(std::unique_ptr<ModuleSession> session, std::string& error,
                                                      StartFailure& why) {
    const DriverOptions& options = session->options_;
    DriverProcess& p = session->process_;
    const std::string driver = "the driver " + options.driver;
    std::string line, rest;
    const double patience = session->driver_timeout();
    switch (p.read_line(line, patience)) {
    case DriverProcess::Got::Timeout:
        p.stop(true);
        error = with_error_output(p, driver + " did not answer within " + session->seconds());
        return nullptr;
    case DriverProcess::Got::Ended:
        error = with_error_output(p, driver + " ended at once (it " + p.ending() + ")");
        return nullptr;
    case DriverProcess::Got::Line:
        if (line != HELLO) {
            p.stop(true);
            error = with_error_output(p, driver + " does not speak the driver protocol: it wrote '" +
                                             escape_text(line) + "'");
            return nullptr;
        }
    }

    // The driver stops a start that takes too long itself, and says so.
    for (;;) {
        switch (p.read_line(line, patience)) {
        case DriverProcess::Got::Timeout:
            p.stop(true);
            error = with_error_output(p, driver + " did not answer within " + session->seconds() +
                                             " while starting the module; it was stopped");
            return nullptr;
        case DriverProcess::Got::Ended:
            error = with_error_output(p, driver + " ended while starting the module (it " + p.ending() + ")");
            return nullptr;
        case DriverProcess::Got::Line:
            break;
        }
        if (!starts_with(line, "note ", &rest)) break;
        // A worker under an emulator has no filter of its own: kavhost
        // holds the emulator instead.
        if (!p.emulated()) session->notes_.push_back(rest);
    }
    for (std::string& note : EmulatorJail::take_notes()) session->notes_.push_back(std::move(note));
    if (line == READY) {
        why = StartFailure::None;
        return session;
    }
    if (starts_with(line, "refused ", &rest)) {
        why = StartFailure::Refused;
        error = rest;
    } else if (starts_with(line, "fault ", &rest)) {
        why = StartFailure::ModuleFault;
        error = rest;
    } else if (starts_with(line, "error ", &rest)) {
        error = with_error_output(p, driver + ": " + rest);
    } else {
        error = with_error_output(p, driver + " does not speak the driver protocol: it wrote '" + escape_text(line) +
                                         "'");
    }
    p.stop(true);
    return nullptr;
}

// Copies the file into an anonymous memory file and returns its descriptor, which the caller must
// close, or -1 with a message.
int module_bytes(const std::string& path, std::string& error, std::string* sha256) {
    std::vector<std::uint8_t> bytes;
    if (!read_module_file(path, PE_MAX_FILE_BYTES, bytes, error)) return -1;
    // Hashes the same buffer that is written below, so the digest describes the descriptor's
    // contents even if the file on disk changes.
    if (sha256) *sha256 = sha256_hex(bytes.data(), bytes.size());
    const int fd = memfd_create("module", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    std::size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        // A write may take only part of the data, so the loop goes on from done and retries when a
        // signal interrupts it.
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Sealing comes last because it forbids writing and resizing; the final seal stops the set of
    // seals from being changed.
    if (fd < 0 || done != bytes.size() ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        error = std::string("cannot keep the module's bytes: ") + std::strerror(errno);
        // The message is built before close, which could change errno.
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

// A shorter form for batch programs: the checksum and descriptor settings keep their defaults, and
// the kind of failure is not reported.
std::unique_ptr<ModuleSession> open_driver(const std::string& driver, const std::string& dll,
                                           const std::string& emulator, std::string& error) {
    DriverOptions options;
    options.driver = driver;
    options.module = dll;
    options.emulator = emulator;
    options.timeout = BATCH_PROGRAM_TIMEOUT;
    return open_driver(options, error);
}

}  // namespace kav::host
