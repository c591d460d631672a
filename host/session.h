// A module to call, whichever way it is reached: in this process through the
// test host (the native library, or the 32-bit library in a 32-bit program),
// or through the 32-bit driver in a child process.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/driver_protocol.h"
#include "host/test_host.h"

namespace kav::host {

class ModuleSession {
public:
    virtual ~ModuleSession() = default;
    virtual WireIdentity identity() = 0;
    virtual WireResult call(const WireCall& call) = 0;
    // Many calls at once, results in the same order. The driver session sends
    // them as one batch; the default makes the calls one by one.
    virtual std::vector<WireResult> call_batch(const std::vector<WireCall>& calls);
    // How much host memory the test host compares after each call: the whole
    // arena (true, the default) or the windows around the records a call may
    // touch. Returns false if the setting did not take (a session that cannot
    // narrow the check keeps the full one).
    virtual bool set_full_memory_check(bool full) { return full; }
};

// The module at `path`, loaded into this process.
std::unique_ptr<ModuleSession> open_in_process(const std::string& path, std::string& error);

// The 32-bit driver program `driver`, run on `dll`: directly if this machine
// can run it, else under `emulator`.
std::unique_ptr<ModuleSession> open_driver(const std::string& driver, const std::string& dll,
                                           const std::string& emulator, std::string& error);

// What the driver and the in-process session share.
WireIdentity identity_of(const ImageInfo& info);
WireResult run_call(TestHost& host, const WireCall& call);

}  // namespace kav::host
