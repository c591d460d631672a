// Calls through a driver, in order: sent in batches with several batches in
// flight, outcomes taken back in the order of the calls.
//
// What happens when a call fails, in one place for every program that
// streams calls (kavhost, the differential runner):
//   - a fault (the driver answers "fault") is the call's own: the driver
//     names the call its worker was at, and answers the calls before it
//     first; the calls after it go to a new worker;
//   - a call the test host found at fault, or that returned a status no
//     function returns, may have damaged the worker: the calls after it go
//     to a new worker too;
//   - a driver that falls silent, ends or breaks the protocol has failed (no
//     module code runs in it): the oldest call in flight gets that failure,
//     and the others go to a new driver.
// "A new worker" is a new worker of the same driver (ModuleSession::restart),
// which costs a fork rather than starting a program; a new driver program
// where that fails.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "host/call.h"
#include "host/session.h"

namespace kav::host {

class CallQueue {
public:
    struct Limits {
        std::size_t batch = 256;       // calls per batch
        std::size_t in_flight = 1024;  // calls sent and not yet answered
    };
    // Opens a new driver; null when none comes up (it says why itself).
    using Opener = std::function<std::unique_ptr<ModuleSession>()>;

    CallQueue(Opener open, Limits limits) : open_(std::move(open)), limits_(limits) {}

    // A driver already open, for the calls to come.
    void adopt(std::unique_ptr<ModuleSession> session) { session_ = std::move(session); }
    // The driver in use, or null between drivers.
    ModuleSession* session() const { return session_.get(); }

    // Queues a call; its outcome comes back with `tag`.
    void push(std::size_t tag, const Call& call) { unsent_.push_back({tag, call}); }

    // Sends what there is room for: whole batches, and a part batch too when
    // `flush` (nothing more is coming for now). False once a driver was needed
    // and none came up: nothing more is sent.
    bool send(bool flush);

    // The outcome of the oldest call in flight, if it is known; never waits.
    bool take(std::size_t& tag, CallResult& result);

    // Waits for replies up to the oldest call's deadline, where it fails
    // that call (its timeout); returns early, true, when `watch_fd` (if not
    // -1) can be read. Without calls in flight waits for `watch_fd` alone.
    bool wait(int watch_fd = -1);

    bool idle() const { return unsent_.empty() && in_flight_.empty() && done_.empty(); }
    bool stopped() const { return stopped_; }
    // The tag of the first call not sent, when stopped.
    std::size_t first_unsent() const { return unsent_.empty() ? 0 : unsent_.front().tag; }
    std::size_t unsent() const { return unsent_.size(); }
    std::size_t in_flight() const { return in_flight_.size(); }

private:
    struct Queued {
        std::size_t tag;
        Call call;
    };

    void collect();
    void answer(const CallResult& result);
    void requeue();
    void lost(const CallResult& result);
    void renew();
    static double now();

    Opener open_;
    Limits limits_;
    std::unique_ptr<ModuleSession> session_;
    std::deque<Queued> unsent_;      // in call order
    std::deque<Queued> in_flight_;   // in call order, all before unsent_
    std::deque<std::pair<std::size_t, CallResult>> done_;
    double deadline_ = 0;            // for the next reply
    bool stopped_ = false;
    std::vector<Call> batch_;
};

}  // namespace kav::host
