// A driver's requests (driver_protocol.h), read from its standard input and
// answered on the protocol's descriptor, the calls run in its worker
// (worker_link.h). The driver is the only writer of the protocol: module code
// runs in the worker, which holds no descriptor of it.
#pragma once

#include <string>
#include <vector>

#include "host/call.h"
#include "host/driver_protocol.h"
#include "host/line_reader.h"
#include "host/worker_link.h"

namespace kav::host {

// The driver's side of the protocol: lines gathered, then written at once.
// When the reader has gone, the driver ends.
class ProtocolOut {
public:
    explicit ProtocolOut(int fd) : fd_(fd) {}
    void reply(const std::string& line) {
        pending_ += line;
        pending_ += '\n';
    }
    void flush();
    void say(const std::string& line) {
        reply(line);
        flush();
    }

private:
    int fd_;
    std::string pending_;
};

class DriverRequests {
public:
    DriverRequests(WorkerLink& worker, ProtocolOut& out) : worker_(worker), out_(out) {}

    // Answers requests until the end of the input.
    void serve();

private:
    // One entry of a batch: a call to run, or the reply already known (a
    // request that cannot be read).
    struct Entry {
        CallId id = 0;
        Call call;
        std::string reply;
    };

    bool next(std::string& line, bool& too_long);
    void answer(const std::string& line);
    // Runs the calls of `entries` in the worker, in chunks, and answers each
    // in order, up to the first call that lost the worker or may have
    // damaged it; after that one nothing more is answered, and requests are
    // dropped up to a "resume" line.
    void run(std::vector<Entry>& entries);
    void reply(const std::string& line) { out_.reply(line); }

    WorkerLink& worker_;
    ProtocolOut& out_;
    LineReader input_{0, MAX_REQUEST_BYTES};
    bool full_check_ = true;
    bool dropping_ = false;  // after a fault or "quit": up to a "resume" line
};

}  // namespace kav::host
