// A driver program in a child process, spoken to through pipes without
// blocking: input is queued and written while replies are awaited (so a
// long batch never deadlocks on a full pipe), every wait for a reply has a
// deadline, and what the child writes to its standard error is kept for
// messages.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/emulator_jail.h"

namespace kav::host {

class DriverProcess {
public:
    DriverProcess() = default;
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    // Runs `program` with `args` and an empty environment, speaking to it
    // through its standard input and through descriptor PROTOCOL_FD
    // (driver_protocol.h) for what it says; its standard output and error go
    // to one pipe, kept for messages; no other descriptor goes with it.
    // Where this machine cannot run the program itself (exec fails with
    // ENOEXEC), or KAVHOST_EMULATOR names an emulator, runs it under the
    // emulator (`emulator`, or KAVHOST_EMULATOR's) held by an EmulatorJail.
    // False with a message naming the program when it cannot be run.
    // `module_fd`, if not -1, is handed to it as MODULE_FD.
    bool start(const std::string& program, const std::vector<std::string>& args, const std::string& emulator,
               std::string& error, int module_fd = -1);

    // For tests: no child, this process plays it. `to_child`, `from_child`
    // and `errors` are this side's ends of three pipes whose other ends the
    // player holds; `pump` runs before every wait, for the player to read
    // what was sent and answer.
    void play(int to_child, int from_child, int errors, std::function<void()> pump);

    // Queues `data` for the child's standard input.
    void send(std::string_view data);
    // Drops the input not yet written, but for the rest of a line partly
    // written.
    void discard_input();

    enum class Got { Line, Timeout, Ended };
    // The next line the child writes (without its newline; at most
    // MAX_LINE_BYTES, the rest of a longer one dropped), writing queued input
    // meanwhile. Timeout: nothing within `seconds`. Ended: the child closed
    // its output.
    Got read_line(std::string& line, double seconds);

    // The same in pieces, for a caller that waits on more than the child:
    // take_line gives a line if a whole one has come (at the end of the
    // output, also a last one without its newline) and never waits; ended
    // says the output has ended and every line was taken; wait writes queued
    // input and reads what the child writes for up to `timeout_ms` (-1: no
    // limit), returning early, true, when `watch_fd` (if not -1) can be read.
    bool take_line(std::string& line);
    bool ended() const { return (output_ended_ || from_child_ < 0) && taken_ == buffer_.size(); }
    bool wait(int timeout_ms, int watch_fd = -1);

    // Closes the child's input and waits a moment for it to end, then kills
    // it; kills it at once when `now` is set. Safe to call more than once.
    void stop(bool now = false);

    // How the child ended ("exited with status 3", "was killed by SIGSEGV");
    // waits for it briefly, and kills it if it is still running.
    std::string ending();

    // The last part of what the child wrote to its standard error, with
    // control characters escaped; empty if nothing.
    std::string error_output();

    static constexpr std::size_t MAX_LINE_BYTES = 65536;

    // The driver runs under the emulator, held by kavhost.
    bool emulated() const { return jail_ != nullptr; }
    // What the emulator's filter refused (and stopped the worker for) since
    // the last take: a fault text, or empty.
    std::string take_refusal() { return jail_ ? jail_->take_refusal() : ""; }

private:
    bool launch(const std::vector<std::string>& command, const std::vector<std::string>& args, EmulatorJail* jail,
                std::string& error, int module_fd, int& exec_errno);
    void close_fd(int& fd);
    bool wait_for_child(double seconds);

    pid_t child_ = -1;
    int to_child_ = -1, from_child_ = -1, errors_ = -1;
    bool reaped_ = false;
    int wait_status_ = 0;
    std::string queued_;   // input not yet written, from queued_sent_ on
    std::size_t queued_sent_ = 0;
    std::string buffer_;   // output, returned up to taken_
    std::size_t taken_ = 0;
    std::string stderr_;   // the tail of the child's standard error
    bool output_ended_ = false;
    std::function<void()> pump_;  // the player's turn, when played
    std::unique_ptr<EmulatorJail> jail_;
};

}  // namespace kav::host
