#include "host/call_queue.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

#include "numeric/status.h"

namespace kav::host {

namespace {

bool known_status(std::int32_t status) {
    return status == RC_OK || status == RC_MISSING_OPERAND || status == RC_INVALID_ARGUMENT;
}

}  // namespace

double CallQueue::now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

bool CallQueue::send(bool flush) {
    while (!unsent_.empty() && in_flight_.size() < limits_.in_flight && !stopped_) {
        const std::size_t count = std::min(limits_.batch, unsent_.size());
        if (count < limits_.batch && !flush) break;
        if (!session_) {
            if (!in_flight_.empty()) break;
            session_ = open_();
            if (!session_) {
                stopped_ = true;
                break;
            }
        }
        batch_.clear();
        for (std::size_t i = 0; i < count; ++i) batch_.push_back(unsent_[i].call);
        if (in_flight_.empty()) deadline_ = now() + session_->timeout();
        session_->send(batch_);
        in_flight_.insert(in_flight_.end(), unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(count));
        unsent_.erase(unsent_.begin(), unsent_.begin() + static_cast<std::ptrdiff_t>(count));
    }
    return !stopped_;
}

void CallQueue::answer(const CallResult& r) {
    done_.emplace_back(in_flight_.front().tag, r);
    in_flight_.pop_front();
}

// The calls in flight go back to the front of the queue, to a new driver.
void CallQueue::requeue() {
    unsent_.insert(unsent_.begin(), in_flight_.begin(), in_flight_.end());
    in_flight_.clear();
    renew();
}

// A new worker of the driver, or failing that none: the next send opens a
// new driver.
void CallQueue::renew() {
    if (session_ && !session_->restart()) session_.reset();
}

// A failure without a reply (a driver that fell silent or ended: it runs no
// module code, so no call caused it): the outcome of the oldest call in
// flight; the others go to a new driver.
void CallQueue::lost(const CallResult& r) {
    answer(r);
    requeue();
}

void CallQueue::collect() {
    CallResult r;
    while (session_ && !in_flight_.empty() && session_->take_result(r)) {
        deadline_ = now() + session_->timeout();
        switch (r.failure) {
        case CallFailure::None:
            answer(r);
            if (!r.fault.empty() || !known_status(r.status)) requeue();
            break;
        case CallFailure::Protocol:
            answer(r);
            break;
        case CallFailure::Fault:
            answer(r);
            requeue();
            break;
        case CallFailure::Timeout:
        case CallFailure::Ended:
            lost(r);
            break;
        }
    }
}

bool CallQueue::take(std::size_t& tag, CallResult& result) {
    if (done_.empty()) collect();
    if (done_.empty()) return false;
    tag = done_.front().first;
    result = std::move(done_.front().second);
    done_.pop_front();
    return true;
}

bool CallQueue::wait(int watch_fd) {
    if (session_ && !in_flight_.empty()) {
        const double left = deadline_ - now();
        if (left <= 0) {
            lost(session_->timed_out());
            return false;
        }
        return session_->wait(static_cast<int>(left * 1000) + 1, watch_fd);
    }
    if (watch_fd < 0) return false;
    pollfd p{watch_fd, POLLIN, 0};
    return poll(&p, 1, -1) > 0;
}

}  // namespace kav::host
