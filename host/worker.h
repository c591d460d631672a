// A driver's worker: the process, made by the driver with fork, in which
// module code runs. It starts the module (the entry notification, mcn_main,
// the table builder), then runs the calls of each chunk the driver gives it
// (exchange.h), and ends at the first fault; the driver makes another.
//
// Before any module code runs, the worker keeps no descriptor but its own
// (the driver's requests as standard input, its "done" as standard output,
// standard error), an empty environment, no_new_privs, no core files and no
// file it may grow; natively a seccomp filter then lets through only the
// system calls it makes itself (read its requests, write its replies and
// standard error, end), every other one a SIGSYS. Once the module has
// started, all of the worker's private memory but its stacks becomes
// read-only (the module's data, the host's records but the call page, the
// worker's own data and heap), so that a stray write is a fault of the call
// that makes it, and the filter stops even the memory protections changing.
// What each call left goes to the driver through the exchange; the worker
// itself judges nothing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "host/exchange.h"
#include "host/module_loader.h"

namespace kav::host::worker {

struct Setup {
    exchange::Exchange* exchange;  // shared with the driver
    std::byte* arena;              // the host's records, shared with the driver
    std::uintptr_t call_stack;     // where the call's own stack goes
    int requests, replies;         // the worker's ends of its two pipes
    const LoadedModule* module;    // a PE image the driver mapped (it runs nothing), or null:
    std::string path;              // the native library to load here
    std::string name;              // what messages call it
    OpenOptions options;
    pid_t driver;
    bool standby = false;          // made ahead of need: waits for ACTIVATE before it touches shared memory
};

// Never returns.
[[noreturn]] void run(const Setup& setup);

// Bytes the worker writes to the driver on its standard output.
inline constexpr char STARTED = 's';  // the module has started (or failed to; see Start)
inline constexpr char DONE = 'd';     // the chunk has run
// And that the driver writes to the worker.
inline constexpr char ACTIVATE = 'a';  // a standby's turn: the shared memory is its own now
inline constexpr char GO = 'g';

}  // namespace kav::host::worker
