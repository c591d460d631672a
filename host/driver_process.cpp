#include "host/driver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/driver_protocol.h"

namespace kav::host {

namespace {

constexpr std::size_t STDERR_KEPT = 2000;

// Monotonic, so that setting the system clock cannot stretch or cut short a deadline.
double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// sigabbrev_np gives the name without its prefix ("SEGV") and null for a number it does not know,
// which is then shown as a number.
std::string signal_text(int signal) {
    const char* abbrev = sigabbrev_np(signal);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

// Why `program` cannot be run, or empty.
std::string unrunnable(const std::string& program) {
    struct stat info;
    if (stat(program.c_str(), &info) != 0) return std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (access(program.c_str(), X_OK) != 0) return "not executable (" + std::string(std::strerror(errno)) + ")";
    return "";
}

}  // namespace

DriverProcess::~DriverProcess() { stop(); }

void DriverProcess::close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

namespace {

// `name` found as execvp would find it, from this process's PATH.
std::string on_path(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
        const std::string dir = dirs.substr(at, colon - at);
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (access(file.c_str(), X_OK) == 0) return file;
        at = colon + 1;
    }
    return name;
}

// Whether drivers need the emulator on this machine: found at the first that
// exec refused.
bool needs_emulator = false;

}  // namespace

bool DriverProcess::start(const std::string& program, const std::vector<std::string>& args,
                          const std::string& emulator, std::string& error, int module_fd) {
    if (std::string why = unrunnable(program); !why.empty()) {
        error = "cannot run the driver " + program + ": " + why;
        return false;
    }
    // A driver that ends while we write to it must not end this program
    // too: the write fails instead, and its output tells why.
    struct sigaction pipe_action {};
    if (sigaction(SIGPIPE, nullptr, &pipe_action) == 0 && pipe_action.sa_handler == SIG_DFL)
        signal(SIGPIPE, SIG_IGN);
    // KAVHOST_EMULATOR: the driver of a vehicle that has an emulator runs
    // under this one whatever this machine runs itself (so that the path a
    // machine without 32-bit support takes can be tried on any).
    const char* forced = std::getenv("KAVHOST_EMULATOR");
    const bool force = forced != nullptr && *forced != 0 && !emulator.empty();
    if (!force && !needs_emulator) {
        int exec_errno = 0;
        if (launch({program}, args, nullptr, error, module_fd, exec_errno)) return true;
        if (exec_errno != ENOEXEC || emulator.empty()) {
            if (exec_errno) error = "cannot run the driver " + program + ": " + std::strerror(exec_errno);
            return false;
        }
        needs_emulator = true;
    }
    const std::string emulator_path = on_path(force ? forced : emulator);
    jail_ = std::make_unique<EmulatorJail>();
    int exec_errno = 0;
    if (launch({emulator_path, program}, args, jail_.get(), error, module_fd, exec_errno)) return true;
    if (exec_errno)
        error = "cannot run the driver " + program + " under the emulator " + emulator_path + ": " +
                std::strerror(exec_errno);
    jail_.reset();
    return false;
}

bool DriverProcess::launch(const std::vector<std::string>& command, const std::vector<std::string>& args,
                           EmulatorJail* jail, std::string& error, int module_fd, int& exec_errno) {
    exec_errno = 0;
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        error = std::string("cannot make pipes for the driver: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> argv(command);
    argv.insert(argv.end(), args.begin(), args.end());
    // Each pipe end above the descriptors it goes to first, then into place
    // (dup2 clears close-on-exec): a pipe that came out as 0, 1 or 2 itself,
    // when this program was started with one of them closed, is moved all
    // the same. Standard output joins standard error: what the driver writes
    // there is kept for messages, not taken for a reply. No other descriptor
    // of this process goes with it.
    auto place = [&]() {
        // The same addresses in every run: what a damaged module finds where
        // it reads (and so its outcome) does not change from run to run.
        // Module code can read all of its process anyway; the layout hides
        // nothing from it.
        personality(ADDR_NO_RANDOMIZE);
        const int input = fcntl(in[0], F_DUPFD_CLOEXEC, MODULE_FD + 2);
        const int protocol = fcntl(out[1], F_DUPFD_CLOEXEC, MODULE_FD + 2);
        const int errors = fcntl(err[1], F_DUPFD_CLOEXEC, MODULE_FD + 2);
        const int module = module_fd < 0 ? -1 : fcntl(module_fd, F_DUPFD_CLOEXEC, MODULE_FD + 2);
        return input >= 0 && protocol >= 0 && errors >= 0 && (module_fd < 0 || module >= 0) && dup2(input, 0) >= 0 &&
               dup2(errors, 1) >= 0 && dup2(errors, 2) >= 0 && dup2(protocol, PROTOCOL_FD) >= 0 &&
               (module < 0 || dup2(module, MODULE_FD) >= 0);
    };
    const pid_t parent = getpid();
    if (jail) {
        child_ = jail->start(argv, place, error, exec_errno);
    } else {
        int report[2];
        if (pipe2(report, O_CLOEXEC) != 0) {
            error = std::string("cannot make pipes for the driver: ") + std::strerror(errno);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            return false;
        }
        child_ = fork();
        if (child_ == 0) {
            // A group of its own: whatever a damaged driver signals "to its
            // group" does not reach this program. And it ends with this
            // program.
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent || !place() || dup3(report[1], MODULE_FD + 1, O_CLOEXEC) < 0) _exit(127);
            if (syscall(SYS_close_range, MODULE_FD + 2, ~0u, 0) != 0)
                for (int fd = MODULE_FD + 2; fd < 4096; ++fd) close(fd);
            signal(SIGPIPE, SIG_DFL);
            std::vector<char*> words;
            for (std::string& w : argv) words.push_back(w.data());
            words.push_back(nullptr);
            char* no_environment[] = {nullptr};
            execve(words[0], words.data(), no_environment);
            const int failure = errno;
            (void)!write(MODULE_FD + 1, &failure, sizeof failure);
            _exit(127);
        }
        close(report[1]);
        if (child_ > 0) {
            int failure = 0;
            ssize_t n;
            do n = read(report[0], &failure, sizeof failure);
            while (n < 0 && errno == EINTR);
            if (n == static_cast<ssize_t>(sizeof failure)) exec_errno = failure;
        }
        close(report[0]);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (child_ < 0) {
        if (error.empty()) error = std::string("cannot start the driver: ") + std::strerror(errno);
        for (int fd : {in[1], out[0], err[0]}) close(fd);
        return false;
    }
    to_child_ = in[1];
    from_child_ = out[0];
    errors_ = err[0];
    if (exec_errno) {
        stop();
        return false;
    }
    for (int fd : {to_child_, from_child_, errors_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// Takes descriptors served by `pump` instead of a child; wait() calls it before each poll, so the
// other side can answer within this process.
void DriverProcess::play(int to_child, int from_child, int errors, std::function<void()> pump) {
    to_child_ = to_child;
    from_child_ = from_child;
    errors_ = errors;
    pump_ = std::move(pump);
    for (int fd : {to_child_, from_child_, errors_}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void DriverProcess::send(std::string_view data) {
    if (to_child_ < 0) return;
    // Sent bytes are dropped only once they exceed half the queue, so that long queues are not
    // shifted for every line: with 60 of 100 bytes sent, 40 move to the front.
    if (queued_sent_ > queued_.size() / 2) {
        queued_.erase(0, queued_sent_);
        queued_sent_ = 0;
    }
    queued_.append(data);
}

// Drops what is unsent, except the rest of a line already begun, so that the next request starts
// on a line of its own. With "call 1\ncall 2\n" queued and 3 bytes sent, the first 7 bytes stay;
// with 7 sent, nothing unsent stays.
void DriverProcess::discard_input() {
    std::size_t keep = queued_sent_;
    if (queued_sent_ > 0 && queued_sent_ < queued_.size() && queued_[queued_sent_ - 1] != '\n') {
        const std::size_t newline = queued_.find('\n', queued_sent_);
        keep = newline == std::string::npos ? queued_.size() : newline + 1;
    }
    queued_.erase(keep);
}

bool DriverProcess::wait(int timeout_ms, int watch_fd) {
    if (pump_) {
        // What is queued goes to the player first, then it answers.
        if (to_child_ >= 0 && queued_sent_ < queued_.size()) {
            const ssize_t n = write(to_child_, queued_.data() + queued_sent_, queued_.size() - queued_sent_);
            if (n > 0) queued_sent_ += static_cast<std::size_t>(n);
        }
        pump_();
    }
    pollfd fds[5];
    nfds_t count = 0;
    int out_slot = -1, err_slot = -1, in_slot = -1, watch_slot = -1, jail_slot = -1;
    if (jail_ && jail_->listener() >= 0) fds[jail_slot = count++] = {jail_->listener(), POLLIN, 0};
    if (from_child_ >= 0) fds[out_slot = count++] = {from_child_, POLLIN, 0};
    if (errors_ >= 0) fds[err_slot = count++] = {errors_, POLLIN, 0};
    if (to_child_ >= 0 && queued_sent_ < queued_.size()) fds[in_slot = count++] = {to_child_, POLLOUT, 0};
    if (watch_fd >= 0) fds[watch_slot = count++] = {watch_fd, POLLIN, 0};
    if (count == 0) return false;
    int ready = poll(fds, count, timeout_ms);
    if (ready <= 0) return false;

    char chunk[65536];
    if (jail_slot >= 0 && (fds[jail_slot].revents & POLLIN)) jail_->answer();
    if (in_slot >= 0 && fds[in_slot].revents) {
        ssize_t n = write(to_child_, queued_.data() + queued_sent_, queued_.size() - queued_sent_);
        if (n > 0) {
            queued_sent_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            queued_.clear();  // the child no longer reads (EPIPE): its output says why
            queued_sent_ = 0;
            close_fd(to_child_);
        }
    }
    if (err_slot >= 0 && fds[err_slot].revents) {
        ssize_t n = read(errors_, chunk, sizeof chunk);
        if (n > 0) {
            stderr_.append(chunk, static_cast<std::size_t>(n));
            if (stderr_.size() > 2 * STDERR_KEPT) stderr_.erase(0, stderr_.size() - STDERR_KEPT);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            close_fd(errors_);
        }
    }
    if (out_slot >= 0 && fds[out_slot].revents) {
        if (taken_ == buffer_.size()) {
            buffer_.clear();
            taken_ = 0;
        } else if (taken_ > buffer_.size() / 2) {
            buffer_.erase(0, taken_);
            taken_ = 0;
        }
        ssize_t n = read(from_child_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            close_fd(from_child_);
            output_ended_ = true;
        }
    }
    return watch_slot >= 0 && fds[watch_slot].revents != 0;
}

// Unterminated text counts as a line when the output has ended or when it exceeds MAX_LINE_BYTES,
// to which the result is cut. An empty line is a line too.
bool DriverProcess::take_line(std::string& line) {
    const std::size_t newline = buffer_.find('\n', taken_);
    const std::size_t available = buffer_.size() - taken_;
    const bool at_end = output_ended_ || from_child_ < 0;
    if (newline == std::string::npos && available <= MAX_LINE_BYTES && !(at_end && available > 0)) return false;
    const std::size_t length = newline == std::string::npos ? available : newline - taken_;
    line.assign(buffer_, taken_, std::min(length, MAX_LINE_BYTES));
    taken_ += newline == std::string::npos ? length : length + 1;
    return true;
}

DriverProcess::Got DriverProcess::read_line(std::string& line, double seconds) {
    const double deadline = now() + seconds;
    for (;;) {
        // Taken before the end and the deadline are looked at, so lines already buffered are still
        // delivered after the child has gone or with zero seconds.
        if (take_line(line)) return Got::Line;
        if (ended()) return Got::Ended;
        const double left = deadline - now();
        if (left <= 0) return Got::Timeout;
        // The added millisecond rounds up: 0.4 ms left would otherwise become a timeout of 0 and a
        // busy loop.
        wait(static_cast<int>(left * 1000) + 1);
    }
}

bool DriverProcess::wait_for_child(double seconds) {
    if (child_ < 0 || reaped_) return true;
    const double deadline = now() + seconds;
    for (;;) {
        pid_t done = waitpid(child_, &wait_status_, WNOHANG);
        if (done == child_ || (done < 0 && errno != EINTR)) {
            reaped_ = true;
            return true;
        }
        if (now() >= deadline) return false;
        if (jail_) jail_->answer();
        // Keep draining its error output meanwhile.
        if (errors_ >= 0) {
            pollfd p{errors_, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char chunk[4096];
                ssize_t n = read(errors_, chunk, sizeof chunk);
                if (n > 0) stderr_.append(chunk, static_cast<std::size_t>(n));
                else if (n == 0) close_fd(errors_);
            }
        } else {
            usleep(10000);
        }
    }
}

std::string DriverProcess::ending() {
    if (child_ < 0) return "never started";
    bool ended = wait_for_child(1.0);
    if (!ended) {
        kill(-child_, SIGKILL);
        // Also by its own id, in case the child has not yet made its group.
        kill(child_, SIGKILL);
        wait_for_child(10.0);
        return "still running; it was stopped";
    }
    if (WIFEXITED(wait_status_)) return "exited with status " + std::to_string(WEXITSTATUS(wait_status_));
    if (WIFSIGNALED(wait_status_)) return "was killed by " + signal_text(WTERMSIG(wait_status_));
    return "ended";
}

// The closed input lets the driver finish by itself within half a second; `now` skips that grace.
void DriverProcess::stop(bool now) {
    close_fd(to_child_);
    if (child_ >= 0 && !reaped_ && (now || !wait_for_child(0.5))) {
        kill(-child_, SIGKILL);  // its group: the driver and its worker
        kill(child_, SIGKILL);
        wait_for_child(10.0);
    }
    close_fd(from_child_);
    close_fd(errors_);
}

std::string DriverProcess::error_output() {
    // Collect what is already there.
    while (errors_ >= 0) {
        // A zero timeout takes only what has already arrived, so a running child does not hold
        // this up.
        pollfd p{errors_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        char chunk[4096];
        ssize_t n = read(errors_, chunk, sizeof chunk);
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) close_fd(errors_);
            break;
        }
        stderr_.append(chunk, static_cast<std::size_t>(n));
    }
    std::string text = stderr_.size() > STDERR_KEPT ? "..." + stderr_.substr(stderr_.size() - STDERR_KEPT) : stderr_;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::string out;
    for (char c : text) out += c == '\n' ? std::string(" | ") : escape_text(std::string_view(&c, 1), "", 1);
    return out;
}

}  // namespace kav::host
