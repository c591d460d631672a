/*
 * Serves the driver's requests one line at a time: serve reads a line, answer picks what to do
 * with it, and run hands calls to the worker in chunks. Replies gather in ProtocolOut and leave
 * when it is flushed, after each chunk and after each request served. The flag dropping_ ties the
 * parts together: run sets it when a call ends the batch early, "quit" sets it too, and serve then
 * skips lines until a "resume" clears it.
 */
#include "host/driver_requests.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "numeric/status.h"
#include "host/exit_status.h"

namespace kav::host {

namespace {

std::string quoted(const std::string& text) { return "'" + escape_text(text, "", 60) + "'"; }

// Holds no "error" of its own, because a call's reply needs "error - " before it and any other
// request's only "error ".
std::string too_long_reply() {
    return "a request longer than " + std::to_string(MAX_REQUEST_BYTES) + " bytes";
}

// run takes any other status as a sign that the worker may be damaged.
bool known_status(std::int32_t status) {
    return status == RC_OK || status == RC_MISSING_OPERAND || status == RC_INVALID_ARGUMENT;
}

std::string identity_line(const exchange::Start& s) {
    // strnlen stops at the field's size, so a field filled to its last byte needs no terminating
    // zero.
    auto text = [](const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); };
    WireIdentity id;
    id.tag = text(s.tag, sizeof s.tag);
    id.version = text(s.version, sizeof s.version);
    id.release = text(s.release, sizeof s.release);
    id.revision = text(s.revision, sizeof s.revision);
    id.build_date = text(s.build_date, sizeof s.build_date);
    id.name = text(s.name, sizeof s.name);
    return format_identity(id);
}

}  // namespace

// A write may take only part of the text, so the loop moves on by what was taken and clears
// pending_ only once all of it is out.
void ProtocolOut::flush() {
    const char* data = pending_.data();
    std::size_t size = pending_.size();
    while (size > 0) {
        const ssize_t n = write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::exit(ExitStatus::OK);  // whoever reads us has gone
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    pending_.clear();
}

bool DriverRequests::next(std::string& line, bool& too_long) {
    while (!input_.next(line, too_long)) {
        if (input_.at_end()) return false;
        input_.fill();
    }
    return true;
}

void DriverRequests::run(std::vector<Entry>& entries) {
    std::vector<Call> calls;
    std::vector<std::size_t> of;  // the entry of each call
    std::vector<CallResult> results;
    std::size_t answered = 0;
    // `answered` only moves forward, so no entry is answered twice however often this is called.
    auto answer_up_to = [&](std::size_t end) {
        for (; answered < end; ++answered)
            if (!entries[answered].reply.empty()) reply(entries[answered].reply);
    };
    for (std::size_t first = 0; first < entries.size();) {
        calls.clear();
        of.clear();
        std::size_t i = first;
        for (; i < entries.size() && calls.size() < exchange::MAX_CALLS; ++i) {
            // An entry that already has its reply takes no place in the chunk. With entries 0, 1,
            // 2 and 1 unreadable, `of` is {0, 2}, and results[1] belongs to entry 2.
            if (!entries[i].reply.empty()) continue;
            calls.push_back(entries[i].call);
            of.push_back(i);
        }
        if (!calls.empty()) {
            WorkerLink::Lost lost = worker_.run(calls.data(), calls.size(), full_check_, results);
            if (lost.lost && lost.unsure && calls.size() > 1) {
                // Which call wrote is not known: each goes again alone, in a
                // worker of its own, up to the one that does it again.
                results.clear();
                for (std::size_t k = 0; k < calls.size(); ++k) {
                    std::vector<CallResult> one;
                    lost = worker_.run(&calls[k], 1, full_check_, one);
                    if (lost.lost) {
                        // The run had one call, so its own position says nothing about the chunk;
                        // k does. If no call loses the worker this time, `lost` ends up clear and
                        // the batch goes on.
                        lost.at = k;
                        break;
                    }
                    results.push_back(one[0]);
                    worker_.renew();
                }
            }
            for (std::size_t k = 0; k < results.size(); ++k) {
                Entry& e = entries[of[k]];
                e.reply = format_result(e.id, results[k]);
                // A call that broke a rule, or returned what no function
                // returns, may have left the worker damaged: the calls after
                // it go to a new one (the caller sends them again).
                if (!results[k].fault.empty() || !known_status(results[k].status)) {
                    // The bound is one past this call, so its own reply goes out too, after those
                    // of unreadable entries before it.
                    answer_up_to(of[k] + 1);
                    worker_.renew();
                    dropping_ = true;
                    return;
                }
            }
            if (lost.lost) {
                // The clamp keeps the index in range: a position past the last call names the last
                // call.
                const std::size_t at = of.empty() ? first : of[std::min(lost.at, of.size() - 1)];
                answer_up_to(at);
                reply("fault " + std::to_string(entries[at].id) + " " + escape_text(lost.why, "", MAX_FAULT_TEXT));
                dropping_ = true;
                return;
            }
        }
        // A long batch answered chunk by chunk, so that its caller sees the
        // driver at work.
        answer_up_to(i);
        out_.flush();
        first = i;
    }
    answer_up_to(entries.size());
}

void DriverRequests::answer(const std::string& line) {
    if (line == "identity") {
        reply(identity_line(worker_.started()));
    } else if (line == "memcheck full" || line == "memcheck quick") {
        full_check_ = line == "memcheck full";
        reply(line);
    } else if (line == "quit") {
        // Nothing is said here; the "ready" comes when serve meets the "resume".
        worker_.renew();
        dropping_ = true;
    } else if (line.rfind("batch", 0) == 0 || line.rfind("call", 0) == 0) {
        // A lone call runs as a batch of one, with `line` itself as its request.
        std::size_t count = 1;
        std::string error;
        const bool batch = line.rfind("batch", 0) == 0;
        if (batch && !parse_batch(line, count, error)) {
            reply("error " + error);
            return;
        }
        // All the calls first, then the replies at once.
        std::vector<Entry> entries(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::string request = line;
            bool too_long = false;
            // Nothing has run yet at this point, so an unfinished batch has no effect.
            if (batch && !next(request, too_long)) return;  // the batch was never finished
            Entry& e = entries[i];
            bool id_read = false;
            if (too_long) {
                e.reply = "error - " + too_long_reply();
            } else if (!parse_call(request, e.id, id_read, e.call, error)) {
                // The entry stays in its place, so the caller still gets one reply per line.
                e.reply = "error " + (id_read ? std::to_string(e.id) : std::string("-")) + " " + error;
            }
        }
        run(entries);
    } else {
        reply("error unknown request " + quoted(line));
    }
}

void DriverRequests::serve() {
    std::string line;
    bool too_long;
    while (next(line, too_long)) {
        if (dropping_) {
            // Up to "resume WORD", answered "ready WORD".
            if (too_long || line.rfind("resume", 0) != 0) continue;
            if (line == "resume") {
                reply("ready");
            } else if (line[6] == ' ' && line.size() <= 40) {
                reply("ready" + line.substr(6));
            } else {
                continue;
            }
            dropping_ = false;
        } else if (too_long) {
            reply("error " + too_long_reply());
        } else {
            try {
                answer(line);
            } catch (const std::exception& e) {
                reply(std::string("error the driver could not serve the request: ") + e.what());
            }
        }
        out_.flush();
    }
}

}  // namespace kav::host
