// kavhost's hold on a driver that runs under an emulator (qemu-i386 where
// this machine cannot run 32-bit programs, or always with KAVHOST_EMULATOR).
//
// A program under the emulator cannot install a seccomp filter of its own
// (the emulator refuses it), and every system call the emulated module makes
// is one the emulator makes for it. So the hold is set up before the
// emulator starts, from outside: a user, PID, network, mount and IPC
// namespace of its own (nothing outlives it, no route to 127.0.0.1 or
// anywhere, every file system read-only, and, for a caller that is root, the
// uid of nobody on the machine's files), and a seccomp filter on the emulator
// with user notification, which kavhost answers (DriverProcess calls
// answer() whenever the listener can be read). Calls the emulator always
// needs (memory, signals, time, reading, writing standard output and error)
// pass by themselves; any other comes to kavhost, which lets it through for
// the driver itself and for a worker until the worker says it is about to
// start the module (its prctl(PR_SET_NO_NEW_PRIVS)); after that, a worker's
// call is refused, the worker is stopped, and the call is named as what
// happened to the call in flight.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct seccomp_notif;

namespace kav::host {

class EmulatorJail {
public:
    EmulatorJail() = default;
    ~EmulatorJail();
    EmulatorJail(const EmulatorJail&) = delete;
    EmulatorJail& operator=(const EmulatorJail&) = delete;

    // Starts `argv` (argv[0] a path) with an empty environment, as a child
    // held as above. `place_descriptors` runs in the child to put its
    // descriptors in place (false: it cannot). The pid, or -1 with a message
    // in `error`; the exec's own failure comes back as `exec_errno`.
    pid_t start(const std::vector<std::string>& argv, const std::function<bool()>& place_descriptors,
                std::string& error, int& exec_errno);

    // The listener to watch (-1 without a filter) and its answering: every
    // notification that waits.
    int listener() const { return listener_; }
    void answer();

    // What was refused since the last take, as a fault text, or empty.
    std::string take_refusal();
    // What this machine lacks for the hold, once per process: said on
    // standard error by the program that started the driver.
    static std::vector<std::string> take_notes();

private:
    bool decide(const seccomp_notif& request, std::string& refusal);

    pid_t driver_ = -1;
    int listener_ = -1;
    // The workers that said they start the module: pid and start time (a
    // pid can come back for another process).
    std::map<pid_t, unsigned long long> held_;
    std::string refusal_;
};

}  // namespace kav::host
