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
        std::size_t count = std::min(limits_.batch, unsent_.size());
        if (careful_ > 0) {
            if (!in_flight_.empty()) break;
            count = 1;
            --careful_;
        } else if (count < limits_.batch && !flush) {
            break;
        }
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
void CallQueue::requeue(std::size_t careful) {
    unsent_.insert(unsent_.begin(), in_flight_.begin(), in_flight_.end());
    in_flight_.clear();
    careful_ = careful;
    renew();
}

// A new worker of the driver, or failing that none: the next send opens a
// new driver.
void CallQueue::renew() {
    if (session_ && !session_->restart()) session_.reset();
}

// A failure without a reply (a timeout, a driver that ended): the call's own
// if it was alone in flight, else the calls in flight go again, one by one.
void CallQueue::lost(const CallResult& r) {
    if (in_flight_.size() == 1) {
        answer(r);
        careful_ = 0;  // found: the rest goes in batches again
        renew();
    } else {
        requeue(in_flight_.size());
    }
}

void CallQueue::collect() {
    CallResult r;
    while (session_ && !in_flight_.empty() && session_->take_result(r)) {
        deadline_ = now() + session_->timeout();
        switch (r.failure) {
        case CallFailure::None:
            answer(r);
            if (!r.fault.empty() || !known_status(r.status)) requeue(0);
            break;
        case CallFailure::Protocol:
            answer(r);
            break;
        case CallFailure::Fault:
            answer(r);
            requeue(0);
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
