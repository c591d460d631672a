// Calls streamed through host/call_queue.h to drivers that lie: each driver
// is played by this process (ModuleSession over DriverProcess::play), and the
// input's bytes choose, request by request, what it says instead of the
// truth: surplus lines, a reply repeated or given another call's id or an id
// never sent, no reply, too few or too many fields, garbage, an early end,
// faults, errors and "lost" lines at any point, a start that goes wrong.
//
// What must hold whatever the drivers say: every call gets exactly one
// outcome, in the order of the calls, unless the queue stopped for want of a
// driver; an outcome reported as a result without a fault is the one the
// driver meant for that very call (the true driver's answer to a call is
// its x with every bit flipped, which no other call's is); a fault, a result
// with a fault text or with a status no function returns lands on a call a
// driver said it of, never on another; the queue finishes.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "numeric/status.h"
#include "host/call_queue.h"
#include "host/driver_protocol.h"
#include "host/session.h"

namespace {

using namespace kav::host;
using kav::RC_OK;
using kav::RC_MISSING_OPERAND;
using kav::RC_INVALID_ARGUMENT;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "stream fuzz: %s\n", what);
        std::abort();
    }
}

// The input, a byte at a time; zero when it is used up (the truth).
struct Bytes {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    std::string text(std::size_t most) {
        std::string out;
        const std::size_t n = next() % (most + 1);
        for (std::size_t i = 0; i < n && at < size; ++i) out += static_cast<char>(data[at++]);
        return out;
    }
};

// KAV_STREAM_TRACE=1: what the drivers read and say, and the outcomes, on
// standard error (to replay a finding).
const bool trace = std::getenv("KAV_STREAM_TRACE") != nullptr;

std::uint64_t truth(std::uint64_t x) { return ~x; }
// The calls' x are 4000000000000000 + i: their answers all begin BFFF.
constexpr std::uint64_t NO_CALLS_ANSWER = 0x5555'5555'5555'5555;

std::string result_line(CallId id, std::uint64_t bits, std::int32_t status = RC_OK, const char* fault = "-") {
    char line[160];
    std::snprintf(line, sizeof line, "result %u %d %016llX 00 0000 1372 0 %s", static_cast<unsigned>(id), status,
                  static_cast<unsigned long long>(bits), fault);
    return line;
}

// What drivers said of a call (by its x, which is its own), over all the
// drivers it went to.
enum Told : unsigned { FAULTED = 1, FAULT_TEXT = 2, ODD_STATUS = 4 };
using Tellings = std::map<std::uint64_t, unsigned>;

// A driver that this process plays: what it reads from kavhost's side, and
// what it says.
class LyingDriver {
public:
    LyingDriver(Bytes& bytes, Tellings& told) : bytes_(bytes), told_(told) {}
    ~LyingDriver() {
        for (int fd : {requests_, replies_, errors_})
            if (fd >= 0) close(fd);
    }

    // Pipes: kavhost's ends in `to`, `from`, `err`.
    bool open(int& to, int& from, int& err) {
        int in[2], out[2], e[2];
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(e, O_CLOEXEC) != 0) std::abort();
        requests_ = in[0];
        replies_ = out[1];
        errors_ = e[1];
        to = in[1];
        from = out[0];
        err = e[0];
        fcntl(requests_, F_SETFL, O_NONBLOCK);
        fcntl(replies_, F_SETFL, O_NONBLOCK);
        // How it starts.
        switch (bytes_.next() % 16) {
        case 1: say("hello"); break;                      // and no more
        case 2: say("hello\nrefused a damaged file"); break;
        case 3: say("hello\nfault in mcn_main: SIGILL"); break;
        case 4: say("garbage " + bytes_.text(20)); break;
        case 5: end(); break;
        default: say("hello\nready"); break;
        }
        return true;
    }

    // Its turn: every whole request read so far is answered.
    void pump() {
        char chunk[65536];
        for (;;) {
            if (requests_ < 0) break;
            const ssize_t n = read(requests_, chunk, sizeof chunk);
            if (n <= 0) break;
            in_.append(chunk, static_cast<std::size_t>(n));
        }
        for (std::size_t newline; (newline = in_.find('\n')) != std::string::npos;) {
            const std::string line = in_.substr(0, newline);
            in_.erase(0, newline + 1);
            answer(line);
        }
        flush();
    }

private:
    void say(const std::string& line) {
        if (trace) std::fprintf(stderr, "  driver says: %s\n", line.c_str());
        if (!ended_) out_ += line + "\n";
    }
    void end() {
        flush();
        ended_ = true;
        if (replies_ >= 0) close(replies_);
        replies_ = -1;
    }
    void flush() {
        while (replies_ >= 0 && !out_.empty()) {
            const ssize_t n = write(replies_, out_.data(), out_.size());
            if (n <= 0) break;  // full, or kavhost's side has gone
            out_.erase(0, static_cast<std::size_t>(n));
        }
    }

    void answer(const std::string& line) {
        if (trace) std::fprintf(stderr, "driver reads: %s\n", line.c_str());
        if (ended_) return;
        if (waiting_resume_) {
            if (line.rfind("resume", 0) == 0) {
                waiting_resume_ = false;
                say("ready" + line.substr(6));
            }
            return;
        }
        if (line == "quit") {
            waiting_resume_ = true;
            if (bytes_.next() % 4 == 1) say("lost it exited with status 6");
            return;
        }
        if (line.rfind("memcheck ", 0) == 0) {
            say(line);
            return;
        }
        if (line.rfind("batch ", 0) == 0) return;  // the calls follow, answered one by one
        CallId id;
        bool id_read;
        Call call;
        std::string error;
        if (!parse_call(line, id, id_read, call, error)) {
            say("error - " + error);
            return;
        }
        sent_[id] = call.x;
        const std::uint8_t how = bytes_.next();
        switch (how % 24) {
        case 1: say(result_line(id, truth(call.x))); say(result_line(id, truth(call.x))); break;  // twice
        case 2: say(reply_for(last_id_)); break;  // the last call's reply again
        case 3: say(reply_for(id + 1 + bytes_.next())); break;  // an id not sent (yet)
        case 4: break;  // no reply
        case 5: say("result " + std::to_string(id) + " 0 " + bytes_.text(30)); break;  // fields wrong
        case 6:  // the words after the fault field are more fault text
            told_[call.x] |= FAULT_TEXT;
            say(result_line(id, truth(call.x)) + " extra");
            break;
        case 7: say(bytes_.text(60)); break;  // garbage
        case 8: end(); break;                 // ends early
        case 9:
            told_[call.x] |= FAULTED;
            say("fault " + std::to_string(id) + " SIGSEGV (invalid memory access at 0x0)");
            if (bytes_.next() % 2) say("lost it exited with status 4");
            waiting_resume_ = true;
            break;
        case 10: say("error " + std::to_string(id) + " " + bytes_.text(20)); break;
        case 11:
            told_[call.x] |= FAULT_TEXT;
            say(result_line(id, truth(call.x), RC_OK, "stack pointer moved by 4"));
            break;
        case 12:  // a status no function returns
            told_[call.x] |= ODD_STATUS;
            say(result_line(id, truth(call.x), 77));
            break;
        case 13: say("lost it was killed by SIGKILL"); waiting_resume_ = true; break;
        case 14: say(bytes_.next() % 2 ? "ready" : "ready " + std::to_string(id)); break;  // out of place
        case 15: say(reply_for(bytes_.next())); break;  // some small id
        case 16: say("fault - SIGILL (illegal instruction)"); waiting_resume_ = true; break;
        case 17: say(result_line(id, truth(call.x)).substr(0, bytes_.next() % 60)); break;  // cut short
        case 18: say("identity a|b|c|d|e|f"); break;
        case 19: say(result_line(id, truth(call.x)) + "\n" + bytes_.text(10)); break;  // surplus after it
        default: say(result_line(id, truth(call.x))); break;
        }
        last_id_ = id;
    }

    // The lies are about which call a reply is for, never about a call's
    // answer: a line with the id of a call this driver was sent carries that
    // call's true answer, and one with any other id an answer no call has.
    std::string reply_for(CallId id) const {
        const auto known = sent_.find(id);
        return result_line(id, known != sent_.end() ? truth(known->second) : NO_CALLS_ANSWER);
    }

    Bytes& bytes_;
    Tellings& told_;
    int requests_ = -1, replies_ = -1, errors_ = -1;
    std::string in_, out_;
    bool ended_ = false;
    bool waiting_resume_ = false;
    std::map<CallId, std::uint64_t> sent_;  // the calls this driver was sent: id, x
    CallId last_id_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A played driver writes to pipes whose other end the session may have
    // closed: the write fails instead.
    signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes bytes{data, size};
    const std::size_t calls = 1 + bytes.next() % 40;
    CallQueue::Limits limits;
    limits.batch = 1 + bytes.next() % 8;
    limits.in_flight = limits.batch * (1 + bytes.next() % 4);

    std::vector<std::unique_ptr<LyingDriver>> drivers;
    Tellings told;
    constexpr std::size_t MOST_DRIVERS = 8;
    auto open = [&]() -> std::unique_ptr<ModuleSession> {
        if (drivers.size() == MOST_DRIVERS) return nullptr;
        drivers.push_back(std::make_unique<LyingDriver>(bytes, told));
        LyingDriver* driver = drivers.back().get();
        int to, from, err;
        if (!driver->open(to, from, err)) return nullptr;
        DriverOptions options;
        options.driver = "lying";
        options.timeout = 0.001;
        std::string error;
        return open_played_driver(options, to, from, err, [driver] { driver->pump(); }, error);
    };
    CallQueue queue(open, limits);
    std::vector<Call> pushed(calls);
    for (std::size_t i = 0; i < calls; ++i) {
        pushed[i].slot = 10;
        pushed[i].x = 0x4000'0000'0000'0000 + i;  // each call's own, and so its true answer
        pushed[i].arg_count = 1;
        queue.push(i, pushed[i]);
    }

    std::size_t next = 0;
    for (int rounds = 0;; ++rounds) {
        check(rounds < 100000, "the queue does not finish");
        const bool sent = queue.send(true);
        std::size_t tag;
        CallResult result;
        while (queue.take(tag, result)) {
            if (trace)
                std::fprintf(stderr, "call %zu: failure %d status %d result %016llX fault '%s'\n", tag,
                             static_cast<int>(result.failure), result.status,
                             static_cast<unsigned long long>(result.result), result.fault.c_str());
            check(tag == next, "an outcome out of the calls' order, or twice");
            ++next;
            const bool known = result.status == RC_OK || result.status == RC_MISSING_OPERAND ||
                               result.status == RC_INVALID_ARGUMENT;
            if (result.failure == CallFailure::None && result.fault.empty() && known)
                check(result.result == truth(pushed[tag].x), "a result that is not its call's reported as one");
            if (result.failure != CallFailure::None) check(result.status == -1, "a failure with a status");
            // Each fault on the call it was said of.
            const unsigned said = told.count(pushed[tag].x) ? told[pushed[tag].x] : 0;
            if (result.failure == CallFailure::Fault) check(said & FAULTED, "a fault pinned on a call not faulted");
            if (result.failure == CallFailure::None && !result.fault.empty())
                check(said & FAULT_TEXT, "a fault text on a call not said to have one");
            if (result.failure == CallFailure::None && !known)
                check(said & ODD_STATUS, "an unknown status on a call not said to have one");
        }
        if (!sent || queue.stopped()) {
            check(queue.in_flight() == 0, "stopped with calls in flight");
            check(next + queue.unsent() == calls, "stopped with calls neither answered nor unsent");
            break;
        }
        if (queue.idle()) break;
        queue.wait();
    }
    check(next == calls || queue.stopped(), "calls without an outcome");
    return 0;
}
