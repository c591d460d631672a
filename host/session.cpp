#include "host/session.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace kav::host {

namespace {

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

constexpr const char* HELLO = "hello";
constexpr const char* READY = "ready";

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

ModuleSession::~ModuleSession() { process_.stop(); }

std::string ModuleSession::seconds() const {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", options_.timeout);
    return text;
}

WireResult ModuleSession::lost(CallFailure failure, const std::string& detail) {
    WireResult r;
    r.status = -1;
    r.failure = failure;
    r.fault = "driver: " + detail;
    return r;
}

WireResult ModuleSession::reply_of(const std::string& line) {
    WireResult r;
    std::string rest;
    if (parse_result(line, r)) return r;
    if (starts_with(line, "error ", &rest)) return lost(CallFailure::Protocol, "the driver refused the request: " + rest);
    alive_ = false;
    if (starts_with(line, "fault ", &rest)) {
        process_.stop();
        return lost(CallFailure::Fault, rest);
    }
    process_.stop(true);
    return lost(CallFailure::Protocol, "the driver's reply is not one: '" + escape_text(line) + "'");
}

bool ModuleSession::take_result(WireResult& result) {
    if (!alive_) {
        result = lost(CallFailure::Ended, "no reply: the driver ended at an earlier call");
        return true;
    }
    std::string line;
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

WireResult ModuleSession::timed_out() {
    alive_ = false;
    process_.stop(true);
    return lost(CallFailure::Timeout, "no reply within " + seconds() + "; the driver was stopped");
}

WireResult ModuleSession::receive_result() {
    WireResult r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options_.timeout);
    for (;;) {
        if (take_result(r)) return r;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return timed_out();
        wait(static_cast<int>(left.count()) + 1);
    }
}

void ModuleSession::send(std::span<const WireCall> calls) {
    if (!alive_ || calls.empty()) return;
    std::string requests = "batch " + std::to_string(calls.size()) + "\n";
    for (const WireCall& call : calls) (requests += format_call(call)) += '\n';
    process_.send(requests);
}

bool ModuleSession::identity(WireIdentity& identity, std::string& error) {
    if (!alive_) {
        error = "the driver has ended";
        return false;
    }
    process_.send("identity\n");
    std::string line;
    DriverProcess::Got got = process_.read_line(line, options_.timeout);
    if (got == DriverProcess::Got::Line && parse_identity(line, identity)) return true;
    error = got == DriverProcess::Got::Line    ? "the driver's identity reply is not one: '" + escape_text(line) + "'"
            : got == DriverProcess::Got::Timeout ? "no identity within " + seconds()
                                                 : "the driver ended (it " + process_.ending() + ")";
    return false;
}

WireResult ModuleSession::call(const WireCall& call) {
    if (alive_) process_.send(format_call(call) + "\n");
    return receive_result();
}

std::vector<WireResult> ModuleSession::call_batch(const std::vector<WireCall>& calls) {
    std::vector<WireResult> results;
    results.reserve(calls.size());
    for (std::size_t first = 0; first < calls.size(); first += MAX_BATCH) {
        const std::size_t count = std::min(MAX_BATCH, calls.size() - first);
        send(std::span(calls).subspan(first, count));
        for (std::size_t i = 0; i < count; ++i) results.push_back(receive_result());
    }
    return results;
}

bool ModuleSession::set_full_memory_check(bool full) {
    if (!alive_) return false;
    const std::string request = full ? "memcheck full" : "memcheck quick";
    process_.send(request + "\n");
    std::string line;
    return process_.read_line(line, options_.timeout) == DriverProcess::Got::Line && line == request;
}

std::unique_ptr<ModuleSession> open_driver(const DriverOptions& options, std::string& error, StartFailure* failure) {
    StartFailure ignored;
    StartFailure& why = failure ? *failure : ignored;
    why = StartFailure::Driver;
    std::unique_ptr<ModuleSession> session(new ModuleSession(options));
    DriverProcess& p = session->process_;
    std::vector<std::string> args{"--module=" + options.module};
    if (!options.verify_checksum) args.push_back("--ignore-checksum");
    if (!p.start(options.driver, args, options.emulator, error)) return nullptr;

    const std::string driver = "the driver " + options.driver;
    std::string line, rest;
    switch (p.read_line(line, options.timeout)) {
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

    switch (p.read_line(line, options.timeout)) {
    case DriverProcess::Got::Timeout:
        p.stop(true);
        why = StartFailure::ModuleFault;
        error = "the module did not start within " + session->seconds() +
                " (the entry notification, mcn_main or the table builder does not return)";
        return nullptr;
    case DriverProcess::Got::Ended:
        error = with_error_output(p, driver + " ended while starting the module (it " + p.ending() + ")");
        return nullptr;
    case DriverProcess::Got::Line:
        break;
    }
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

std::unique_ptr<ModuleSession> open_driver(const std::string& driver, const std::string& dll,
                                           const std::string& emulator, std::string& error) {
    DriverOptions options;
    options.driver = driver;
    options.module = dll;
    options.emulator = emulator;
    options.timeout = BATCH_PROGRAM_TIMEOUT;
    return open_driver(options, error);
}

WireIdentity identity_of(const ImageInfo& info) {
    WireIdentity id;
    id.tag = field_text(info.tag);
    id.version = field_text(info.version);
    id.release = field_text(info.release);
    id.revision = field_text(info.revision);
    id.build_date = field_text(info.build_date);
    id.name = info.descriptors && info.descriptors->entries[0] ? field_text(info.descriptors->entries[0]->name) : "";
    return id;
}

WireResult run_call(TestHost& host, const WireCall& call) {
    Outcome out = host.call({call.slot, call.x, call.y, call.arg_count, call.flags, call.cw, call.y_unreadable});
    WireResult r;
    r.status = out.status;
    r.result = out.result;
    r.flags = out.flags;
    r.status_word = out.status_word;
    r.control_word = out.control_word;
    r.services = static_cast<unsigned>(out.services.size());
    r.fault = out.fault();
    return r;
}

}  // namespace kav::host
