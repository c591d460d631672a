// kavdrive32 and kavdrive: the drivers. Each loads the module into its test
// host (kavdrive32 the 32-bit library, in a static 32-bit program; kavdrive
// the native library) and answers requests of the line protocol
// (driver_protocol.h) on standard input and output.
//
//   kavdrive32 --module=PATH [--module-name=NAME] [--ignore-checksum] [--protocol-fd=N]
//
// The protocol runs on descriptor N (standard output by default); NAME is
// what messages call the module (PATH when not given).
//
// A signal raised while module code runs is answered with a "fault" line
// naming the signal and the code address; the worker that served the call
// then goes back to the state before any call (or, where it cannot, ends,
// and the driver starts another). No exception leaves the request loop: a
// request it cannot serve is answered with an "error" line.
#include <fenv.h>
#include <malloc.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/driver_protocol.h"
#include "host/exit_status.h"
#include "host/guarded_call.h"
#include "host/test_host.h"
#include "host/worker_snapshot.h"

namespace {

using kav::host::ExitStatus;

// --- Output: our own buffer, so that a fault handler can write what is
// pending before its own line ---------------------------------------------------

std::string pending;
int protocol_fd = 1;  // --protocol-fd

void write_all(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(protocol_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(ExitStatus::OK);  // whoever reads us has gone
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void reply(const std::string& line) {
    pending += line;
    pending += '\n';
}

void flush() {
    write_all(pending.data(), pending.size());
    pending.clear();
}

[[noreturn]] void finish(const std::string& line, ExitStatus status) {
    reply(line);
    flush();
    std::exit(status);
}

// --- Input: lines of at most MAX_REQUEST_BYTES ----------------------------------

class Requests {
public:
    // False at the end of input. `too_long` is set for a line over the limit,
    // which is skipped to its end.
    bool next(std::string& line, bool& too_long) {
        line.clear();
        too_long = false;
        for (;;) {
            if (pos_ == end_) {
                ssize_t n = read(0, buffer_, sizeof buffer_);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return !line.empty() || too_long;
                pos_ = 0;
                end_ = static_cast<std::size_t>(n);
            }
            const char* start = buffer_ + pos_;
            const void* newline = std::memchr(start, '\n', end_ - pos_);
            std::size_t take = newline ? static_cast<const char*>(newline) - start : end_ - pos_;
            if (!too_long) {
                if (line.size() + take > kav::host::MAX_REQUEST_BYTES) {
                    too_long = true;
                    line.clear();
                } else {
                    line.append(start, take);
                }
            }
            pos_ += take;
            if (newline) {
                ++pos_;
                return true;
            }
        }
    }

private:
    char buffer_[65536];
    std::size_t pos_ = 0, end_ = 0;
};

// The one reader of the requests, in a mapping of its own that a worker's
// snapshot leaves out: what it has read past a "quit" or a faulting call (the
// "resume" line often comes in the same read) is still there when the worker
// goes back to its checkpoint, and a worker started after a lost one goes on
// from what the driver read up to its "resume".
kav::host::snapshot::Range reader_range{0, 0};
Requests* reader = nullptr;

Requests& requests() {
    if (reader == nullptr) {
        constexpr std::size_t BYTES = (sizeof(Requests) + 4095) & ~std::size_t{4095};  // whole pages
        void* at = mmap(nullptr, BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED) {
            static Requests fallback;  // then a going back cannot be trusted: the snapshot is not taken
            reader = &fallback;
        } else {
            reader = new (at) Requests;
            reader_range = {reinterpret_cast<std::uintptr_t>(at), reinterpret_cast<std::uintptr_t>(at) + BYTES};
        }
    }
    return *reader;
}

// --- Faults ---------------------------------------------------------------------

// A worker's exit status when asked to end ("quit") and it cannot go back to
// its checkpoint.
constexpr int WORKER_QUIT_STATUS = 6;

// Set before the handlers are installed; read only by them.
char module_name[128] = "the module";
char call_id[16] = "";  // the id of the call running, "" between calls
std::uintptr_t image_begin = 0, image_end = 0;

// Async-signal-safe text building.
struct Text {
    char data[512];
    std::size_t size = 0;
    void add(const char* s) {
        while (*s && size < sizeof data - 1) data[size++] = *s++;
    }
    void add_hex(std::uintptr_t v) {
        char digits[2 * sizeof v];
        int n = 0;
        do {
            digits[n++] = "0123456789ABCDEF"[v & 0xF];
            v >>= 4;
        } while (v);
        add("0x");
        while (n > 0 && size < sizeof data - 1) data[size++] = digits[--n];
    }
};

const char* signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    default: return "a signal";
    }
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

// --- Going back to the state before any call ---------------------------------------

// Where a worker goes back to: taken as it starts, with the snapshot of its
// memory (worker_snapshot.h) and its floating-point environment.
sigjmp_buf checkpoint;
fenv_t checkpoint_fp;
constexpr std::size_t ALTERNATE_STACK_BYTES = 1 << 16;
kav::host::snapshot::Range alternate_stack{0, 0};

// From a signal handler on the alternate stack: the worker's memory as it
// was before any call, and on from its checkpoint; or, when that cannot be
// trusted (no snapshot, a mapping of it gone or protected), the end of the
// worker with `status`, after which the driver starts another.
[[noreturn]] void renew_in_place(int status) {
    if (!kav::host::snapshot::intact()) _exit(status);
    kav::host::snapshot::restore();
    siglongjmp(checkpoint, 1);
}

// "quit": the worker goes back to its checkpoint as after a fault (through a
// signal, so that the restore runs on the alternate stack).
void on_renew(int) { renew_in_place(WORKER_QUIT_STATUS); }

void on_fault(int signal, siginfo_t* info, void* context) {
    const char* running = kav::host::running_module_code;
    Text t;
    t.add(running ? "fault " : "error the driver failed: ");
    if (running && call_id[0]) {
        t.add(call_id);
        t.add(" ");
    }
    if (running && running != kav::host::NUMERIC_FUNCTION) {
        t.add("in ");
        t.add(running);
        t.add(": ");
    }
    t.add(signal_name(signal));
    t.add(" (");
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
        t.add(signal == SIGSEGV ? "invalid memory access at " : "bus error at ");
        t.add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        break;
    case SIGILL: t.add("illegal instruction"); break;
    case SIGFPE: t.add(fpe_cause(info->si_code)); break;
    default: t.add("breakpoint or trap"); break;
    }
    t.add(") at code address ");
    const std::uintptr_t pc = kav::host::code_address(*static_cast<const ucontext_t*>(context));
    if (pc >= image_begin && pc < image_end) {
        t.add(module_name);
        t.add("+");
        t.add_hex(pc - image_begin);
    } else {
        t.add_hex(pc);
        t.add(", outside ");
        t.add(module_name);
    }
    t.add("\n");
    write_all(pending.data(), pending.size());
    write_all(t.data, t.size);
    if (!running) _exit(ExitStatus::HOST_FAILED);
    renew_in_place(ExitStatus::MODULE_FAULT);
}

void install_fault_handlers() {
    // A mapping of its own, which the worker's snapshot leaves out: the
    // handlers restore the worker's memory from it.
    void* alternate = mmap(nullptr, ALTERNATE_STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (alternate == MAP_FAILED) return;
    alternate_stack = {reinterpret_cast<std::uintptr_t>(alternate),
                       reinterpret_cast<std::uintptr_t>(alternate) + ALTERNATE_STACK_BYTES};
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = ALTERNATE_STACK_BYTES;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigaction(signal, &action, nullptr);
}

// --- Requests -------------------------------------------------------------------

template <std::size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

kav::host::WireIdentity identity_of(const kav::ImageInfo& info) {
    kav::host::WireIdentity id;
    id.tag = field_text(info.tag);
    id.version = field_text(info.version);
    id.release = field_text(info.release);
    id.revision = field_text(info.revision);
    id.build_date = field_text(info.build_date);
    id.name = info.descriptors && info.descriptors->entries[0] ? field_text(info.descriptors->entries[0]->name) : "";
    return id;
}

kav::host::CallResult run_call(kav::host::TestHost& host, const kav::host::Call& call) {
    kav::host::Operands op;
    static_cast<kav::host::Call&>(op) = call;
    return host.call(op).reported();
}

std::string quoted(const std::string& text) { return "'" + kav::host::escape_text(text, "", 60) + "'"; }

std::string too_long_reply() {
    return "error a request longer than " + std::to_string(kav::host::MAX_REQUEST_BYTES) + " bytes";
}

// A call can leave the driver damaged (its stack, its heap) and return: a
// fault until the reply is made is the call's.
constexpr const char* AFTER_THE_CALL = "the driver, after the call";

std::string answer_call(kav::host::TestHost& host, const std::string& line) {
    kav::host::Call call;
    kav::host::CallId id = 0;
    bool id_read = false;
    std::string error;
    if (!kav::host::parse_call(line, id, id_read, call, error))
        return "error " + (id_read ? std::to_string(id) : std::string("-")) + " " + error;
    std::snprintf(call_id, sizeof call_id, "%u", static_cast<unsigned>(id));
    kav::host::running_module_code = AFTER_THE_CALL;
    std::string reply = kav::host::format_result(id, run_call(host, call));
    kav::host::running_module_code = nullptr;
    call_id[0] = 0;
    return reply;
}

void serve(kav::host::TestHost& host) {
    Requests& in = requests();
    std::string line, error;
    bool too_long;
    while (in.next(line, too_long)) {
        try {
            std::size_t count = 0;
            if (too_long) {
                reply(too_long_reply());
            } else if (line == "quit") {
                flush();
                raise(SIGUSR2);
            } else if (line == "identity") {
                reply(kav::host::format_identity(identity_of(*host.image_info())));
            } else if (line == "memcheck full" || line == "memcheck quick") {
                host.set_full_memory_check(line == "memcheck full");
                reply(line);
            } else if (line.rfind("batch", 0) == 0) {
                if (!kav::host::parse_batch(line, count, error)) {
                    reply("error " + error);
                } else {
                    // All the calls first, then the replies at once.
                    std::vector<std::string> requests(count);
                    std::vector<bool> long_lines(count);
                    for (std::size_t i = 0; i < count; ++i) {
                        bool lost = !in.next(requests[i], too_long);
                        if (lost) return;  // the batch was never finished
                        long_lines[i] = too_long;
                    }
                    for (std::size_t i = 0; i < count; ++i)
                        reply(long_lines[i] ? "error - " + too_long_reply().substr(6) : answer_call(host, requests[i]));
                }
            } else if (line.rfind("call", 0) == 0) {
                reply(answer_call(host, line));
            } else {
                reply("error unknown request " + quoted(line));
            }
        } catch (const std::exception& e) {
            reply(std::string("error the driver could not serve the request: ") + e.what());
        } catch (...) {
            reply("error the driver could not serve the request");
        }
        flush();
    }
}

// How a worker ended, as "it exited with status 4".
std::string worker_ending(int status) {
    if (WIFEXITED(status)) return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("it was killed by ") + signal_name(WTERMSIG(status));
    return "it ended";
}

// Reads requests up to a "resume" line, dropping them, and says "ready" with
// the resume line's word ("resume 42": "ready 42"); false at the end of
// input.
bool resume() {
    Requests& in = requests();
    std::string line;
    bool too_long;
    while (in.next(line, too_long)) {
        if (too_long || line.rfind("resume", 0) != 0) continue;
        if (line == "resume") {
            reply("ready");
        } else if (line[6] == ' ' && line.size() <= 40) {
            reply("ready" + line.substr(6));
        } else {
            continue;
        }
        flush();
        return true;
    }
    return false;
}

// A worker: its checkpoint and snapshot, then the requests. After a fault
// (or "quit") it comes back here with its memory as it was, drops requests up
// to a "resume" line, says "ready" (with the resume line's word), and serves
// again.
__attribute__((noinline)) void serve_from_checkpoint(kav::host::TestHost& host) {
    if (sigsetjmp(checkpoint, 1) != 0) {
        fesetenv(&checkpoint_fp);
        if (!resume()) std::exit(ExitStatus::OK);
    } else {
        fegetenv(&checkpoint_fp);
        struct sigaction renew {};
        renew.sa_handler = on_renew;
        renew.sa_flags = SA_ONSTACK;
        sigemptyset(&renew.sa_mask);
        sigaction(SIGUSR2, &renew, nullptr);
        // Without a snapshot a fault ends the worker, as the handlers say.
        char here;
        requests();
        if (reader_range.end != 0) {
            const kav::host::snapshot::Range skip[] = {alternate_stack, reader_range};
            kav::host::snapshot::take(reinterpret_cast<std::uintptr_t>(&here) - 4096, skip, 2);
        }
    }
    serve(host);
}

// The module, loaded, bound and its table built, stays as it is in this
// process: each worker, a copy made by fork, serves the requests until a
// fault ends it (or it is asked to quit), and the next copy starts again
// from the state before any call, without loading the module again. After a
// worker ends, otherwise than at the end of the input, the driver says
// "lost HOW", drops requests up to a "resume" line, and says "ready" again.
void serve_in_workers(kav::host::TestHost& host) {
    // The host's side of a request once here, so that under an emulator
    // each worker finds that code translated already.
    {
        kav::host::Call call;
        kav::host::CallId id;
        bool id_read;
        std::string error;
        kav::host::parse_call("call 0 10 4000000000000000 0000000000000000 1 00 1372 0", id, id_read, call, error);
        kav::host::Outcome outcome;

        kav::host::CallResult result = outcome.reported();
        result.fault = "-";
        pending = kav::host::format_result(id, result) + kav::host::escape_text(error);
        pending.clear();
    }
    for (;;) {
        const pid_t worker = fork();
        if (worker < 0) return serve(host);  // no copies: serve in this process
        if (worker == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            serve_from_checkpoint(host);
            std::exit(ExitStatus::OK);
        }
        int status = 0;
        while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == ExitStatus::OK) return;  // the input has ended
        reply("lost " + worker_ending(status));
        flush();
        if (!resume()) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    // Every allocation from the heap, none in a mapping of its own: a worker
    // that goes back to its snapshot finds the heap as it was and leaves no
    // mapping behind.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(sizeof(void*) * (4 << 20)));
    std::string path, name;
    kav::host::OpenOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--module=", 9) == 0) path = argv[i] + 9;
        else if (std::strncmp(argv[i], "--protocol-fd=", 14) == 0) protocol_fd = std::atoi(argv[i] + 14);
        else if (std::strncmp(argv[i], "--module-name=", 14) == 0) name = argv[i] + 14;
        else if (std::strcmp(argv[i], "--ignore-checksum") == 0) options.verify_checksum = false;
        else {
            path.clear();
            break;
        }
    }
    if (protocol_fd < 1) protocol_fd = 1;
    reply("hello");
    flush();
    if (path.empty())
        finish("error usage: kavdrive --module=PATH [--module-name=NAME] [--ignore-checksum] [--protocol-fd=N]",
               ExitStatus::USAGE);
    if (name.empty()) name = path;
    const char* base = std::strrchr(name.c_str(), '/');
    std::strncpy(module_name, base ? base + 1 : name.c_str(), sizeof module_name - 1);
    install_fault_handlers();

    try {
        kav::host::LoadedModule module;
        std::string error;
        kav::host::running_module_code = "loading the module";
        bool opened = kav::host::open_module(path, module, error, options);
        kav::host::running_module_code = nullptr;
        // Messages name the file by its own name, not the descriptor it came through.
        for (std::size_t at; name != path && (at = error.find(path)) != std::string::npos;)
            error.replace(at, path.size(), name);
        if (!opened) finish("refused " + kav::host::escape_text(error, "", 1000), ExitStatus::REFUSED);
        image_begin = module.image_base;
        image_end = module.image_base + module.image_size;

        kav::host::TestHost host(module);
        if (!host.start(error)) finish("fault " + kav::host::escape_text(error, "", 1000), ExitStatus::MODULE_FAULT);
        reply("ready");
        flush();
        serve_in_workers(host);
    } catch (const std::exception& e) {
        finish(std::string("error the driver failed: ") + e.what(), ExitStatus::HOST_FAILED);
    }
    return ExitStatus::OK;
}
