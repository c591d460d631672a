// A module to call through a driver program in a child process (kavdrive32
// for the 32-bit library, kavdrive for the native one), over the line
// protocol of driver_protocol.h. A fault the driver names comes back as the
// failure of its call, and the session goes on with a new worker
// (restart); a driver that falls silent, ends or breaks the protocol comes
// back as the failure of the oldest call in flight, and the session is then
// over: the caller opens another to go on.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/driver_process.h"
#include "host/driver_protocol.h"

namespace kav::host {

struct DriverOptions {
    std::string driver;            // the driver program
    std::string module;            // the module file it loads
    int module_fd = -1;            // the file's bytes, read once (module_bytes), or -1 to read `module`
    std::string emulator;          // runs a driver this machine cannot run itself; empty for none
    bool verify_checksum = true;   // refuse a PE image whose CheckSum does not match
    double timeout = 5.0;          // seconds a call, or the module's start, may take
};

// Why a session could not be opened.
enum class StartFailure {
    None,
    Driver,       // the driver could not be run, ended or did not answer, or did not speak the protocol
    Refused,      // the driver refused the module file
    ModuleFault,  // module code failed while starting (a signal, a timeout, a bad image information or table)
};

class ModuleSession {
public:
    ~ModuleSession();
    // The module's identity; false with a message if the driver gives none.
    bool identity(WireIdentity& identity, std::string& error);
    // How much host memory the test host compares after each call: the whole
    // arena (true, the default) or the windows around the records a call may
    // touch. Returns false if the setting did not take.
    bool set_full_memory_check(bool full);
    // False once a call has failed in a way that ended the driver.
    bool alive() const { return alive_; }
    // After a fault, or to leave whatever a call may have damaged: a new
    // worker of the same driver, in the state before any call, without
    // loading the module again (driver_protocol.h). The calls not answered
    // are dropped. False, with the driver stopped, when that fails: a new
    // driver is needed.
    bool restart();

    // Calls, for a caller that streams them (host/call_queue.h): send queues
    // calls as one batch (at most MAX_BATCH); take_result gives the next sent
    // call's outcome if its reply has come (or the failure that ended the
    // driver) and never waits; wait waits for the driver up to `timeout_ms`
    // (-1: no limit), returning early, true, when `watch_fd` can be read;
    // timed_out stops the driver and gives the failure of a call whose reply
    // did not come in time.
    void send(std::span<const Call> calls);
    bool take_result(CallResult& result);
    bool wait(int timeout_ms, int watch_fd = -1) { return process_.wait(timeout_ms, watch_fd); }
    CallResult timed_out();
    // How long to wait for any reply: the driver stops a call that takes
    // longer than the module's timeout itself, and says so.
    double timeout() const { return driver_timeout(); }
    // What the driver said of its containment before it was ready (note
    // lines), and what kavhost said of the emulator's.
    const std::vector<std::string>& notes() const { return notes_; }

private:
    friend std::unique_ptr<ModuleSession> open_driver(const DriverOptions&, std::string&, StartFailure*);
    friend std::unique_ptr<ModuleSession> open_played_driver(const DriverOptions&, int, int, int,
                                                             std::function<void()>, std::string&, StartFailure*);
    // The driver's first words, up to "ready": null, with the message and
    // the kind of failure, when it does not come up.
    static std::unique_ptr<ModuleSession> greeted(std::unique_ptr<ModuleSession> session, std::string& error,
                                                  StartFailure& why);
    explicit ModuleSession(const DriverOptions& options) : options_(options) {}
    CallResult reply_of(const std::string& line);
    CallResult lost(CallFailure failure, const std::string& detail);
    CallResult out_of_step(const std::string& what);
    std::string seconds() const;
    double driver_timeout() const;

    DriverOptions options_;
    DriverProcess process_;
    bool alive_ = true;
    bool worker_lost_ = false;        // the driver said its worker faulted or ended
    bool full_memory_check_ = true;
    CallId next_id_ = 0;              // the id of the next call sent
    std::deque<CallId> expected_;     // the ids of the calls sent and not answered, in order
    std::vector<std::string> notes_;
};

// Starts the driver on the module. Null with a message (and the kind of
// failure) if it does not come up.
std::unique_ptr<ModuleSession> open_driver(const DriverOptions& options, std::string& error,
                                           StartFailure* failure = nullptr);

// For tests: a session with a driver that this process plays
// (DriverProcess::play), started as open_driver starts one.
std::unique_ptr<ModuleSession> open_played_driver(const DriverOptions& options, int to_child, int from_child,
                                                  int errors, std::function<void()> pump, std::string& error,
                                                  StartFailure* failure = nullptr);

// The bytes of a module file, read once and kept for every driver of a run
// (a file replaced during the run does not change what later drivers load):
// a sealed memory file. -1 with a message when the file is refused. With
// `sha256`, also their SHA-256 in hex.
int module_bytes(const std::string& path, std::string& error, std::string* sha256 = nullptr);

// The same for batch programs: a 32-bit driver on a PE file, with a long
// timeout.
std::unique_ptr<ModuleSession> open_driver(const std::string& driver, const std::string& dll,
                                           const std::string& emulator, std::string& error);

}  // namespace kav::host
