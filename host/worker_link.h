// The driver's side of its worker (worker.h): the memory they share, the
// worker made (and made again after it is lost: a standby, made while the
// last one ran, takes its place), chunks of calls run in it, and what came of
// each call, made here from the facts the worker left: in this process
// module code never runs.
//
// A worker is lost when it ends (a signal it caught, an end of its own, a
// kill from outside), when a call gives no sign of progress within the
// timeout (it is then stopped), or when anything but its one "done" comes
// through its reply pipe (which module code can write). The call it was at
// is the one that failed; a fault the worker met while laying out a call or
// after one returned is named as found after the call before it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "host/call.h"
#include "host/exchange.h"
#include "host/module_loader.h"

namespace kav::host {

class WorkerLink {
public:
    struct Config {
        const LoadedModule* module = nullptr;  // a PE image this process mapped, or null for a native library:
        std::string path;                      // loaded in each worker
        std::string name;                      // what messages call the module
        OpenOptions options;
        double timeout = 5.0;                  // seconds a call (or the start) may take
    };

    explicit WorkerLink(Config config) : config_(std::move(config)) {}
    ~WorkerLink();
    WorkerLink(const WorkerLink&) = delete;
    WorkerLink& operator=(const WorkerLink&) = delete;

    // The shared memory, at fixed addresses where they are free (so that what
    // module code finds is the same in every run). False with a message.
    bool map(std::string& error);

    // A worker with the module started in it: STARTED, or REFUSED or FAILED
    // with the message.
    exchange::StartState start(std::string& message);
    // The first worker's identity of the module and the like, as it was
    // before any call.
    const exchange::Start& started() const { return started_; }

    // Runs `calls` (at most exchange::MAX_CALLS) in the worker. `results`
    // gets the outcome of each call the worker finished, from the first;
    // when the worker was lost, `lost` names the call it was at (the next
    // one, results.size(), or an earlier one whose damage it found) and
    // `why` says what happened.
    // `unsure`: the worker was lost in a way no call is known by (words on
    // its reply channel, which any call of the chunk may have written):
    // `at` is only where it was when it was seen, and the chunk's calls must
    // go again one at a time.
    struct Lost {
        bool lost = false;
        bool unsure = false;
        std::size_t at = 0;
        std::string why;
    };
    Lost run(const Call* calls, std::size_t count, bool full_check, std::vector<CallResult>& results);

    // The next chunk goes to a new worker (the last one may be damaged):
    // the last one ends now.
    void renew();

private:
    struct Process {
        pid_t pid = -1;
        int to = -1, from = -1;  // its requests, its replies
        bool starting = false;   // a standby told to start the module
    };
    bool ensure_worker(std::string& why);
    pid_t make_worker(bool standby, Process& into, std::string& why);
    exchange::StartState await_start(std::string& message);
    void stop(Process& p);
    std::string ending(int status) const;
    std::string fault_text(const exchange::Fault& f) const;
    std::string where(std::uint64_t pc) const;
    bool in_image(std::uint64_t address) const;

    Config config_;
    exchange::Exchange* ex_ = nullptr;
    std::byte* arena_ = nullptr;
    exchange::Start started_{};
    Process current_;
    Process standby_;  // made ahead of need: the next worker, all but started
};

}  // namespace kav::host
