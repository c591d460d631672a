#include "host/emulator_jail.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "host/syscall_filter.h"
#include "host/syscall_names.h"

namespace kav::host {

namespace {

// Where the child keeps its end of the handshake socket until its exec.
constexpr int HANDSHAKE_FD = 5;
constexpr rlim_t EMULATOR_DATA_BYTES = rlim_t{1} << 30;

// Said once per process: what this machine lacks for the hold.
std::vector<std::string> pending_notes;
std::set<std::string> notes_said;

void note_once(const std::string& text) {
    if (notes_said.insert(text).second) pending_notes.push_back(text);
}

// The calls an emulator makes for itself all the time, which pass without a
// word: memory, signals, time, waiting, reading, and writing to standard
// output and error. Any other goes to kavhost.
std::vector<sock_filter> emulator_program() {
    SyscallFilter f(native_audit_arch(), SECCOMP_RET_KILL_PROCESS);
    for (int number : {
#if defined(SYS_poll)
             SYS_poll, SYS_select, SYS_time,
#endif
             SYS_read, SYS_readv, SYS_pread64, SYS_preadv, SYS_close, SYS_close_range, SYS_fstat, SYS_lseek,
             SYS_mmap, SYS_mprotect, SYS_munmap, SYS_brk, SYS_mremap, SYS_madvise, SYS_msync, SYS_mincore,
             SYS_futex, SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_rt_sigpending,
             SYS_rt_sigtimedwait, SYS_sigaltstack, SYS_getpid, SYS_gettid, SYS_getppid, SYS_getuid, SYS_geteuid,
             SYS_getgid, SYS_getegid, SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_nanosleep,
             SYS_clock_nanosleep, SYS_sched_yield, SYS_exit, SYS_exit_group, SYS_wait4, SYS_waitid, SYS_ppoll,
             SYS_pselect6, SYS_dup, SYS_dup3, SYS_fcntl, SYS_getrandom, SYS_set_robust_list, SYS_get_robust_list,
             SYS_rseq, SYS_set_tid_address, SYS_membarrier, SYS_sched_getaffinity, SYS_getcwd, SYS_uname,
             SYS_sysinfo, SYS_times, SYS_getrusage, SYS_restart_syscall, SYS_getrlimit,
#if defined(SYS_arch_prctl)
             SYS_arch_prctl, SYS_dup2,
#endif
         })
        f.allow(number);
    for (int number : {SYS_write, SYS_writev, SYS_pwrite64}) f.allow_if_arg_in(number, 0, {1, 2});
    f.allow_if_arg_in(SYS_prlimit64, 2, {0});  // a limit read, not set
    // The launcher's own word to kavhost on its handshake socket (closed on
    // exec), which carries the listener itself.
    f.allow_if_arg_in(SYS_sendmsg, 0, {HANDSHAKE_FD});
    return f.program(SECCOMP_RET_USER_NOTIF);
}

// A line "Name:\tvalue..." of /proc/PID/status: its last number, or -1.
long long status_field(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(in, line)) {
        if (line.compare(0, n, name) != 0 || line.size() <= n || line[n] != ':') continue;
        std::istringstream words(line.substr(n + 1));
        long long value = -1, v;
        while (words >> v) value = v;
        return value;
    }
    return -1;
}

// When the process started (field 22 of /proc/PID/stat), to tell a pid that
// came back for another process.
unsigned long long start_time(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long t = 0;
    fields >> t;
    return t;
}

bool write_file(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Messages over the handshake socket.
struct Message {
    char kind;  // 'L' the listener follows, 'N' no filter (error), 'E' the exec failed (error)
    int error;
};

bool send_message(int socket, Message m, int fd = -1) {
    iovec io{&m, sizeof m};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    return sendmsg(socket, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof m);
}

// 0 at the end (the exec closed the child's end), else the message's size.
ssize_t receive_message(int socket, Message& m, int& fd) {
    iovec io{&m, sizeof m};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    fd = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); n > 0 && c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return n;
}

[[noreturn]] void child(int socket, bool namespaces, const std::vector<std::string>& argv,
                        const std::function<bool()>& place_descriptors) {
    char go = 0;
    if (namespaces && read(socket, &go, 1) != 1) _exit(127);  // the parent has written the id maps
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (namespaces) {
        // Every file system read-only, in a mount namespace of its own.
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        mount_attr attr{};
        attr.attr_set = MOUNT_ATTR_RDONLY;
        syscall(SYS_mount_setattr, AT_FDCWD, "/", AT_RECURSIVE, &attr, sizeof attr);
    }
    if (!place_descriptors()) _exit(127);
    if (dup3(socket, HANDSHAKE_FD, O_CLOEXEC) < 0) _exit(127);
    socket = HANDSHAKE_FD;
    if (syscall(SYS_close_range, HANDSHAKE_FD + 1, ~0u, 0) != 0)
        for (int fd = HANDSHAKE_FD + 1; fd < 4096; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    // What module code can make the emulator allocate, bounded where the
    // emulator itself still runs (its translation buffer takes more than
    // 128 MiB); no core files.
    const rlimit data{EMULATOR_DATA_BYTES, EMULATOR_DATA_BYTES}, core{0, 0};
    setrlimit(RLIMIT_DATA, &data);
    setrlimit(RLIMIT_CORE, &core);
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    std::string error;
    const int listener = install_filter(emulator_program(), SECCOMP_FILTER_FLAG_NEW_LISTENER, error);
    if (listener >= 0) {
        send_message(socket, {'L', 0}, listener);
        close(listener);
    } else {
        send_message(socket, {'N', errno});
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char* no_environment[] = {nullptr};
    execve(args[0], args.data(), no_environment);
    send_message(socket, {'E', errno});
    _exit(127);
}

}  // namespace

EmulatorJail::~EmulatorJail() {
    if (listener_ >= 0) close(listener_);
}

std::vector<std::string> EmulatorJail::take_notes() { return std::exchange(pending_notes, {}); }

std::string EmulatorJail::take_refusal() { return std::exchange(refusal_, {}); }

pid_t EmulatorJail::start(const std::vector<std::string>& argv, const std::function<bool()>& place_descriptors,
                          std::string& error, int& exec_errno) {
    exec_errno = 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        error = std::string("cannot start the emulator: ") + std::strerror(errno);
        return -1;
    }
    static bool namespaces_unavailable = false;
    bool namespaces = false;
    pid_t pid = -1;
    if (!namespaces_unavailable) {
        pid = static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWNS |
                                                         CLONE_NEWIPC | SIGCHLD, nullptr, nullptr, nullptr, nullptr));
        if (pid >= 0) {
            namespaces = true;
        } else {
            namespaces_unavailable = true;
            note_once(std::string("user namespaces are not available here (") + std::strerror(errno) +
                      "): the driver under the emulator is held by the system-call filter alone, with this "
                      "process's user and its view of files and network");
        }
    }
    if (pid < 0) pid = fork();
    if (pid == 0) {
        close(sv[0]);
        child(sv[1], namespaces, argv, place_descriptors);
    }
    close(sv[1]);
    if (pid < 0) {
        error = std::string("cannot start the emulator: ") + std::strerror(errno);
        close(sv[0]);
        return -1;
    }
    driver_ = pid;
    if (namespaces) {
        // Inside, the driver is root of nothing but its namespaces; outside,
        // it is this process's user, or nobody when that is root.
        const uid_t uid = getuid() == 0 ? 65534 : getuid();
        const gid_t gid = getgid() == 0 ? 65534 : getgid();
        const std::string proc = "/proc/" + std::to_string(pid);
        write_file(proc + "/setgroups", "deny");
        write_file(proc + "/uid_map", "0 " + std::to_string(uid) + " 1");
        write_file(proc + "/gid_map", "0 " + std::to_string(gid) + " 1");
        const char go = 'g';
        if (write(sv[0], &go, 1) != 1) {
            close(sv[0]);
            error = "cannot start the emulator: its child ended at once";
            return pid;
        }
    }
    // The filter's listener, then the exec (which the listener lets
    // through) or why it failed.
    for (;;) {
        pollfd fds[2] = {{sv[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (poll(fds, listener_ >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (listener_ >= 0 && (fds[1].revents & POLLIN)) answer();
        if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        Message m{};
        int fd = -1;
        const ssize_t n = receive_message(sv[0], m, fd);
        if (n <= 0) break;  // the exec succeeded
        if (m.kind == 'L' && fd >= 0) {
            listener_ = fd;
        } else if (m.kind == 'N') {
            note_once(std::string("the system-call filter for the emulator is not available here (") +
                      std::strerror(m.error) + "): module code under the emulator is not held");
        } else if (m.kind == 'E') {
            exec_errno = m.error;
            break;
        }
    }
    close(sv[0]);
    return pid;
}

bool EmulatorJail::decide(const seccomp_notif& request, std::string& refusal) {
    const pid_t tid = static_cast<pid_t>(request.pid);
    const long long tgid = status_field(tid, "Tgid");
    if (tgid < 0 || tgid == driver_) return true;  // gone already, or the driver itself
    const pid_t worker = static_cast<pid_t>(tgid);
    const unsigned long long started = start_time(worker);
    const auto held = held_.find(worker);
    const int number = request.data.nr;
    const auto arg = [&](unsigned i) { return static_cast<long long>(request.data.args[i]); };
    if (held == held_.end() || held->second != started) {
        // A worker not yet starting the module: the emulator's own start
        // and the worker's setting up pass.
        if (number == SYS_prctl && arg(0) == PR_SET_NO_NEW_PRIVS) held_[worker] = started;
        return true;
    }
    // A signal it sends itself (the emulator ending on one) passes.
    const long long self = status_field(worker, "NSpid");
    if ((number == SYS_kill && arg(0) == self) || (number == SYS_tgkill && arg(0) == self) ||
        (number == SYS_tkill && status_field(tid, "NSpid") == arg(0)))
        return true;
    // The call the emulator makes for module code, which may be another
    // than the one module code made (an open becomes an access first, say).
    refusal = "module code made a system call under the emulator, which made system call " + std::to_string(number);
    if (const char* name = syscall_name(native_audit_arch(), number)) refusal += std::string(" (") + name + ")";
    if (number == SYS_write || number == SYS_writev || number == SYS_pwrite64)
        refusal += " to descriptor " + std::to_string(arg(0));
    refusal += " for it; kavhost refused it and stopped the worker";
    return false;
}

void EmulatorJail::answer() {
    for (;;) {
        pollfd p{listener_, POLLIN, 0};
        if (listener_ < 0 || poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        seccomp_notif request{};
        if (ioctl(listener_, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
            if (errno == EINTR || errno == ENOENT) continue;
            return;
        }
        seccomp_notif_resp response{};
        response.id = request.id;
        std::string refusal;
        if (decide(request, refusal)) {
            response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        } else {
            // Stopped before the answer: the call has no effect, and the
            // worker never runs on after it.
            const long long tgid = status_field(static_cast<pid_t>(request.pid), "Tgid");
            if (tgid > 0) kill(static_cast<pid_t>(tgid), SIGKILL);
            response.error = -EPERM;
            if (refusal_.empty()) refusal_ = refusal;
        }
        ioctl(listener_, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
}

}  // namespace kav::host
