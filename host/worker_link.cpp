/*
 * Forks worker processes that run module code for the driver, watches them over pipes, and turns
 * the facts they leave in shared memory into results and error texts. Single bytes through the
 * pipes mark the steps, while calls, records and faults travel in the exchange, mapped before the
 * fork. map() must succeed first, then start(), then run() for each chunk. run() gets a live
 * worker through ensure_worker(), makes a standby while the calls run, and after a loss has
 * renew() promote that standby, whose start the next ensure_worker() awaits.
 */
#include "host/worker_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/driver_protocol.h"
#include "host/host_arena.h"
#include "host/syscall_filter.h"
#include "host/syscall_names.h"
#include "host/test_host.h"
#include "host/worker.h"

namespace kav::host {

namespace {

using namespace exchange;

// Where the shared memory and the call's stack go, away from the image
// (module_loader.cpp places a PE image at 0x3A000000).
#if defined(__i386__)
constexpr std::uintptr_t MEMORY_AT = 0x39000000;
#else
constexpr std::uintptr_t MEMORY_AT = 0x7A5A00000000;
#endif
// The areas lie 1 MiB apart: in a 64-bit build the arena is at 0x7A5A00000000, the call stack at
// 0x7A5A00100000 and the exchange at 0x7A5A00200000. An arena grown past 1 MiB would run into the
// call stack's place. The driver maps the arena and the exchange; the stack's address is only
// handed to the worker.
constexpr std::uintptr_t ARENA_AT = MEMORY_AT;
constexpr std::uintptr_t CALL_STACK_AT = MEMORY_AT + 0x100000;
constexpr std::uintptr_t EXCHANGE_AT = MEMORY_AT + 0x200000;
constexpr std::size_t PAGE = 4096;

// Monotonic, so that setting the system's clock can neither cut a timeout short nor stretch it.
double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// MAP_SHARED keeps the pages common to the driver and its forked workers. MAP_FIXED_NOREPLACE
// fails where something is mapped already, instead of replacing it as MAP_FIXED would; the second
// mmap then takes any free address. Null only when both fail, with errno from the last.
void* map_shared(std::uintptr_t at, std::size_t bytes) {
    void* p = mmap(reinterpret_cast<void*>(at), bytes, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, v);
    return text;
}

const char* signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    case SIGKILL: return "SIGKILL";
    default: return nullptr;
    }
}

// sigabbrev_np leaves out the "SIG" (SIGABRT gives "ABRT") and returns null for a signal it has no
// name for, which is then shown by its number.
std::string signal_text(int signal) {
    if (const char* name = signal_name(signal)) return name;
    const char* abbrev = sigabbrev_np(signal);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(signal);
}

const char* fpe_cause(int code) {
    switch (code) {
    case FPE_INTDIV: return "integer division by zero";
    case FPE_INTOVF: return "integer overflow";
    case FPE_FLTDIV: return "floating-point division by zero";
    case FPE_FLTOVF: return "floating-point overflow";
    case FPE_FLTUND: return "floating-point underflow";
    case FPE_FLTRES: return "floating-point inexact result";
    case FPE_FLTINV: return "floating-point invalid operation";
    default: return "arithmetic exception";
    }
}

// A number means different calls on different architectures (11 is munmap for x86-64 code, execve
// for i386 code), so the name is looked up with `arch`, and an architecture other than the native
// one is spelled out.
std::string syscall_text(std::uint32_t arch, int number) {
    std::string text = "system call " + std::to_string(number);
    if (const char* name = syscall_name(arch, number)) text += std::string(" (") + name + ")";
    if (arch != native_audit_arch()) {
        text += arch == AUDIT_ARCH_X86_64_VALUE ? " of 64-bit code"
                : arch == AUDIT_ARCH_I386_VALUE ? " of 32-bit code (int 0x80)"
                                                : " of another architecture";
    }
    return text;
}

// A text of the exchange, cut at its size.
template <std::size_t N>
std::string text_of(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

}  // namespace

WorkerLink::~WorkerLink() {
    stop(current_);
    stop(standby_);
}

// Has to succeed before start(), which clears `ex_` without a null test, and before any fork, so
// that each worker inherits both mappings at the driver's own addresses.
bool WorkerLink::map(std::string& error) {
    ex_ = static_cast<Exchange*>(map_shared(EXCHANGE_AT, exchange::BYTES));
    arena_ = static_cast<std::byte*>(map_shared(ARENA_AT, arena::BYTES + PAGE));
    if (ex_ == nullptr || arena_ == nullptr) {
        error = std::string("cannot map the memory shared with the worker: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string WorkerLink::ending(int status) const {
    if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "it was killed by " + signal_text(WTERMSIG(status));
    return "it ended";
}

// Subtracts the base instead of adding the size to it, so that an image near the top of the
// address space cannot overflow the sum. With base 0x3A000000 and size 0x5000, 0x3A004FFF is
// inside and 0x3A005000 is not. A size of 0 means no known image.
bool WorkerLink::in_image(std::uint64_t a) const {
    return started_.image_size != 0 && a >= started_.image_base && a - started_.image_base < started_.image_size;
}

std::string WorkerLink::where(std::uint64_t pc) const {
    if (in_image(pc)) return config_.name + "+" + hex(pc - started_.image_base);
    return hex(pc) + ", outside " + config_.name;
}

// What a fault the worker's handler saw means, as the protocol's fault lines
// have always said it: the signal, the address, the code address.
std::string WorkerLink::fault_text(const Fault& f) const {
    const int signal = static_cast<int>(f.signal);
    const auto arena = reinterpret_cast<std::uintptr_t>(arena_);
    // A SIGSYS without a system call number goes on to the general form below.
    if (signal == SIGSYS && f.syscall >= 0)
        return "module code made " + syscall_text(f.arch, f.syscall) + " at code address " + where(f.pc) +
               ", which the worker's filter refused";
    std::string t = signal_text(signal) + " (";
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        t += signal == SIGSEGV ? "invalid memory access at " : "bus error at ";
        t += hex(f.address);
        // SEGV_ACCERR means that the page is mapped but its protection refused the access; an
        // unmapped address gets no explanation beyond the address itself.
        if (signal == SIGSEGV && f.code == SEGV_ACCERR) {
            // A write into memory the worker made read-only for the calls.
            if (f.address >= arena && f.address - arena < arena::CALL_PAGE)
                t += ": a write into the host's records at arena offset " + hex(f.address - arena) +
                     ", which a call may only read";
            else if (in_image(f.address))
                t += ": a write into " + config_.name + "+" + hex(f.address - started_.image_base) +
                     ", the module's own data, which only mcn_main may change";
            else if (f.write)
                t += ": a write into the driver's memory, which is read-only while module code runs";
        }
        break;
    case SIGILL: t += "illegal instruction"; break;
    case SIGFPE: t += fpe_cause(f.code); break;
    case SIGTRAP: t += "breakpoint or trap"; break;
    default: t += "signal " + std::to_string(signal); break;
    }
    return t + ") at code address " + where(f.pc);
}

pid_t WorkerLink::make_worker(bool standby, Process& into, std::string& why) {
    int requests[2], replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0) {
        why = std::string("cannot make pipes for a worker: ") + std::strerror(errno);
        return -1;
    }
    if (pipe2(replies, O_CLOEXEC) != 0) {
        why = std::string("cannot make pipes for a worker: ") + std::strerror(errno);
        close(requests[0]);
        close(requests[1]);
        return -1;
    }
    // Taken before the fork: in the child, getppid() would name another process if the driver had
    // ended by then.
    const pid_t driver = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        worker::Setup setup;
        setup.exchange = ex_;
        setup.arena = arena_;
        setup.call_stack = CALL_STACK_AT;
        setup.requests = requests[0];
        setup.replies = replies[1];
        setup.module = config_.module;
        setup.path = config_.path;
        setup.name = config_.name;
        setup.options = config_.options;
        setup.driver = driver;
        setup.standby = standby;
        // What follows is the driver's half of the fork, so run() has to end the process itself
        // and not return here.
        worker::run(setup);
    }
    // The driver must give up its copy of the replies' write end, and do so before it forks
    // another worker that would inherit it: while any copy is open, a worker's death gives no end
    // of file on `from`.
    close(requests[0]);
    close(replies[1]);
    if (pid < 0) {
        why = std::string("cannot make a worker: ") + std::strerror(errno);
        close(requests[1]);
        close(replies[0]);
        return -1;
    }
    // Written only on success: after a failure `into` keeps its pid of -1, which callers read as
    // "no worker".
    into = {pid, requests[1], replies[0]};
    return pid;
}

// May be called on an empty Process. The pid test matters, since kill(-1) would signal every
// process the driver may signal. The wait reaps the child, which would otherwise stay a zombie. A
// caller that has already reaped it sets pid to -1 first, so that a reused number is not killed
// and only the pipes are closed.
void WorkerLink::stop(Process& p) {
    if (p.pid > 0) {
        kill(p.pid, SIGKILL);
        while (waitpid(p.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (int fd : {p.to, p.from})
        if (fd >= 0) close(fd);
    p = Process{};
}

StartState WorkerLink::start(std::string& message) {
    stop(current_);
    // Cleared after the old worker is gone and before the new one exists, so that a state or fault
    // await_start() finds there is not left from an earlier worker.
    std::memset(static_cast<void*>(ex_), 0, sizeof(Exchange));
    if (make_worker(false, current_, message) < 0) return FAILED;
    return await_start(message);
}

// On every path but STARTED the worker is stopped and `current_` left empty, so the next
// ensure_worker() makes a new one; `started_` changes only on success.
StartState WorkerLink::await_start(std::string& message) {
    // Its one byte, within the timeout.
    const double deadline = now() + config_.timeout;
    char got = 0;
    ssize_t n = -1;
    for (;;) {
        const double left = deadline - now();
        pollfd p{current_.from, POLLIN, 0};
        // The added millisecond makes up for the truncation: 0.4 ms left would become a wait of 0
        // and spin. An interrupted poll comes back with the time still left, not the full timeout.
        const int ready = left > 0 ? poll(&p, 1, static_cast<int>(left * 1000) + 1) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            stop(current_);
            char text[32];
            std::snprintf(text, sizeof text, "%g", config_.timeout);
            message = "the module did not start within " + std::string(text) +
                      " s (the entry notification, mcn_main or the table builder does not return)";
            return FAILED;
        }
        n = read(current_.from, &got, 1);
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    // Judged on a private copy, which the worker cannot change between the tests and the use. The
    // byte and the state must agree, and the state must be a known value before it is cast to the
    // enum.
    Start s;
    std::memcpy(&s, &ex_->start, sizeof s);
    if (n == 1 && got == worker::STARTED && (s.state == STARTED || s.state == REFUSED || s.state == FAILED)) {
        if (s.state != STARTED) {
            message = text_of(s.message);
            stop(current_);
            return static_cast<StartState>(s.state);
        }
        started_ = s;
        return STARTED;
    }
    // It ended, or said something else.
    Fault f;
    std::memcpy(&f, &ex_->fault, sizeof f);
    int status = 0;
    // A worker that sent a byte may still be running, and the wait below would then block. One
    // that closed its pipe is not killed, so that `status` tells its own ending.
    if (n == 1) kill(current_.pid, SIGKILL);
    while (waitpid(current_.pid, &status, 0) < 0 && errno == EINTR) {
    }
    current_.pid = -1;
    stop(current_);
    // The most telling cause wins: a recorded fault, then a stray byte, then the bare exit status.
    // A part "loading x" reads "while loading x: ", any other "in x: ".
    if (f.signal != 0) {
        const std::string part = text_of(f.part);
        message = (part.empty() ? "" : (part.rfind("loading", 0) == 0 ? "while " : "in ") + part + ": ") + fault_text(f);
    } else if (n == 1) {
        message = "module code wrote to the worker's reply channel while the module started";
    } else {
        message = "the worker ended while starting the module (" + ending(status) + ")";
    }
    return FAILED;
}

// Does not wait for the start: `starting` leaves that to ensure_worker(). Without a usable standby
// `current_` stays empty, and ensure_worker() then calls start().
void WorkerLink::renew() {
    stop(current_);
    // The standby made ahead, which has done all but start the module,
    // starts it now, while the driver answers.
    if (standby_.pid > 0) {
        current_ = standby_;
        // Ownership of the pid and the pipes has moved; a second holder would kill and close them
        // twice.
        standby_ = Process{};
        // Must come before the activating byte, or it could wipe what the worker reports about its
        // start.
        std::memset(static_cast<void*>(ex_), 0, sizeof(Exchange));
        const char activate = worker::ACTIVATE;
        if (write(current_.to, &activate, 1) == 1) current_.starting = true;
        else stop(current_);
    }
}

bool WorkerLink::ensure_worker(std::string& why) {
    if (current_.pid > 0 && !current_.starting) return true;
    // A new worker starts the module again, as the first one did: the
    // standby, or else a new one.
    const Start first = started_;
    StartState state = FAILED;
    if (current_.pid > 0) {
        current_.starting = false;
        state = await_start(why);
    } else {
        state = start(why);
    }
    // A successful start overwrote `started_`; started() must keep giving the first worker's
    // facts.
    started_ = first;
    if (state == STARTED) return true;
    why = "a new worker could not start the module: " + why;
    return false;
}

WorkerLink::Lost WorkerLink::run(const Call* calls, std::size_t count, bool full_check,
                                 std::vector<CallResult>& results) {
    results.clear();
    Lost lost;
    // `count` must be at least 1, since a loss is pinned on one call of the chunk.
    if (count > MAX_CALLS) count = MAX_CALLS;
    if (!ensure_worker(lost.why)) {
        lost.lost = true;
        return lost;
    }
    ex_->count = static_cast<std::uint32_t>(count);
    ex_->full_check = full_check ? 1 : 0;
    ex_->fault.signal = 0;
    ex_->index = 0;
    // Everything is laid out before the GO byte, which sets the worker going. A `done` left from
    // the chunk before would count as a finished call.
    for (std::size_t i = 0; i < count; ++i) {
        ex_->slots[i].call = calls[i];
        ex_->slots[i].done = 0;
    }
    const char go = worker::GO;
    if (write(current_.to, &go, 1) != 1) {
        // It has ended already: the first call meets its end.
        lost.lost = true;
    }
    // The next worker made while this one runs, so that a fault costs no
    // more than a switch to it.
    if (standby_.pid < 0) {
        // The reason is dropped: without a standby only time is lost, and the next run() tries
        // again.
        std::string why;
        make_worker(true, standby_, why);
    }

    // Its "done", while the call it is at keeps changing often enough.
    const double slice = std::min(0.25, std::max(0.005, config_.timeout / 20));
    std::uint32_t last_index = 0;
    double last_change = now();
    enum { DONE, ENDED, GARBAGE, HUNG } how = ENDED;
    char got[64];
    ssize_t n = 0;
    while (!lost.lost) {
        pollfd p{current_.from, POLLIN, 0};
        // Wakes at least every slice to look at the index: 0.25 s for a timeout of 5 s, 0.05 s for
        // 1 s, and never under 5 ms.
        const int ready = poll(&p, 1, static_cast<int>(slice * 1000));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) {
            n = read(current_.from, got, sizeof got);
            if (n < 0 && errno == EINTR) continue;
            // Exactly one byte counts as done. The larger buffer shows bytes that came with it,
            // and DONE with anything beside it is garbage.
            how = n == 1 && got[0] == worker::DONE ? DONE : n > 0 ? GARBAGE : ENDED;
            break;
        }
        const std::uint32_t index = ex_->index;
        // Each advance restarts the clock, so the timeout bounds one call and not the chunk: with
        // 5 s, a hundred calls of 1 s each all run through.
        if (index > last_index) {
            last_index = index;
            last_change = now();
        } else if (now() - last_change >= config_.timeout) {
            how = HUNG;
            break;
        }
    }

    // The facts of the calls it finished, whatever it did after them.
    Fault f;
    std::memcpy(&f, &ex_->fault, sizeof f);
    std::size_t finished = 0;
    while (finished < count && ex_->slots[finished].done == 1) ++finished;
    // Held within `count`, as the index comes from memory the worker writes.
    std::size_t at = std::min<std::size_t>(static_cast<std::uint32_t>(ex_->index), count);
    // A DONE with calls still unfinished is not believed, and is handled below as words written by
    // module code.
    if (how == DONE && finished == count) {
        at = count;
    } else {
        lost.lost = true;
        int status = 0;
        // A worker that has already ended is not changed by the signal, so `status` still holds
        // its own ending.
        kill(current_.pid, SIGKILL);
        while (waitpid(current_.pid, &status, 0) < 0 && errno == EINTR) {
        }
        current_.pid = -1;
        stop(current_);
        char text[32];
        std::snprintf(text, sizeof text, "%g", config_.timeout);
        if (f.signal != 0 && f.phase == RUNNING && f.index < count) {
            // Where the worker was when the signal came: in the call, or
            // laying out the next one or reading what one left, which is
            // damage found after that call.
            at = f.index;
            lost.why = fault_text(f);
            if (f.stage != IN_CALL) {
                // A fault while laying out call 3 is laid to call 2, the last to run; for call 0
                // there is none before it.
                if (f.stage == LAYING_OUT && at > 0) --at;
                lost.why = "after the call, the worker failed: " + lost.why + " (module code left it damaged)";
            }
        } else if (f.signal != 0 && f.phase == PROBING) {
            // Probing belongs to no single call, so the last one of the chunk is named.
            at = count - 1;
            lost.why = "after the call, the worker failed: " + fault_text(f) + " (module code left it damaged)";
        } else if (how == HUNG) {
            lost.why = "no reply within " + std::string(text) + " s; the worker was stopped";
        } else if (how == GARBAGE || how == DONE) {
            lost.unsure = true;
            lost.why = "module code wrote to the worker's reply channel ('" +
                       escape_text(std::string_view(got, static_cast<std::size_t>(n)), "", 40) + "')";
        } else {
            lost.why = "the worker ended during the call (" + ending(status) + ")";
        }
        // Results are read for the calls before `at`, so it may not pass the first unfinished one:
        // index 5 with 3 finished gives 3. If all 8 of 8 finished and the worker was still lost,
        // it becomes 7, and that call's own record is not reported.
        if (at > finished) at = finished;
        if (at >= count) at = count - 1;
    }
    lost.at = at;
    // Operands come from the caller's `calls`, not from the slots, which the worker can write.
    // This must be done before renew(), which clears the exchange.
    for (std::size_t i = 0; i < at; ++i) {
        Operands op;
        static_cast<Call&>(op) = calls[i];
        CallRecord record;
        std::memcpy(static_cast<void*>(&record), &ex_->slots[i].record, sizeof record);
        results.push_back(describe_call(record, op).reported());
    }
    // The next worker starts the module while the driver answers.
    if (lost.lost) renew();
    return lost;
}

}  // namespace kav::host
