// kav_diff: differential runs of the module against the reference model.
//
//   kav_diff [--calls=N] [--seed=S] [--start=I] [--slot=K] [--jobs=J]
//            [--dll] [--module=PATH] [--driver=PATH] [--emulator=PROGRAM]
//            [--full-check-every=N] [--max-reports=N] [--progress=SECONDS]
//
// Calls I to I+N-1 of the run with seed S (see generators.h) go to the
// module under the host's usual control word (0x1372: invalid operation,
// zero divide and overflow unmasked). Each must agree with the model in
// result bits, status and flags byte, be free of faults, leave 0x1372 in
// force and enter the two host services exactly when the model's
// stored-length truncation reaches them. A second operand that the model
// does not read lies on an unreadable page.
//
// By default the native library runs in this process (J worker processes
// with --jobs); --dll runs kavwumod.dll in the 32-bit test host through
// kavdrive32 (under qemu-i386 on this machine), in batches.
//
// Exit status: 0 when every call agreed, 1 on any mismatch or fault, 2 when
// the run could not start.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/function_table.h"
#include "host/session.h"
#include "host/test_host.h"
#include "reference.h"
#include "tests/differential/check.h"
#include "tests/differential/generators.h"

namespace {

using kav::diff::Got;
using kav::diff::HOST_WORD;
using kav::diff::Input;

constexpr std::uint64_t BLOCK_CALLS = 4096;  // calls handed to a worker at a time
constexpr std::size_t DLL_BATCH = 1000;      // calls per driver batch
constexpr unsigned DRIVER_RESTARTS = 50;     // a worker gives up after losing the driver this often

struct Options {
    std::uint64_t calls = 1'000'000;
    std::uint64_t seed = 1;
    std::uint64_t start = 0;
    unsigned slot = 0;
    unsigned jobs = 1;
    bool dll = false;
    std::string module;
    std::string driver = KAV_DIFF_DEFAULT_DRIVER;
    std::string emulator = KAV_DIFF_EMULATOR;
    std::uint64_t full_check_every = 16;
    std::uint64_t max_reports = 20;
    unsigned progress_seconds = 0;
};

// Counts shared by the worker processes (an anonymous shared mapping).
struct SharedCounts {
    std::atomic<std::uint64_t> next_block;
    std::atomic<std::uint64_t> reports;
    std::atomic<std::uint64_t> calls[12];
    std::atomic<std::uint64_t> mismatches[12];
    std::atomic<std::uint64_t> faults[12];
};

std::string reproduce_command(const Options& o, std::uint64_t index) {
    std::string text = "kav_diff --seed=" + std::to_string(o.seed) + " --start=" + std::to_string(index) + " --calls=1";
    if (o.slot != 0) text += " --slot=" + std::to_string(o.slot);
    if (o.dll) text += " --dll";
    return text;
}

void report(const Options& o, SharedCounts& counts, std::uint64_t index, const Input& in, bool y_unreadable,
            const kav::ref::Outcome& want, const Got& got, const std::string& differs) {
    if (counts.reports.fetch_add(1) >= o.max_reports) return;
    const std::string text = "MISMATCH at call " + std::to_string(index) + ", " +
                             describe(in, y_unreadable, want, got, differs) + "  again: " +
                             reproduce_command(o, index) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Hands out the calls of the run block by block: false when none are left.
bool next_block(const Options& o, SharedCounts& counts, std::uint64_t& first, std::uint64_t& end) {
    std::uint64_t block = counts.next_block.fetch_add(1);
    if (block >= (o.calls + BLOCK_CALLS - 1) / BLOCK_CALLS) return false;
    first = o.start + block * BLOCK_CALLS;
    end = std::min(first + BLOCK_CALLS, o.start + o.calls);
    return true;
}

void tally(SharedCounts& counts, unsigned slot, const std::string& differs, const Got& got) {
    counts.calls[slot].fetch_add(1, std::memory_order_relaxed);
    if (!differs.empty()) counts.mismatches[slot].fetch_add(1, std::memory_order_relaxed);
    if (!got.fault.empty()) counts.faults[slot].fetch_add(1, std::memory_order_relaxed);
}

// --- The native library, in this process -----------------------------------

// A trapped floating-point exception or a read of the unreadable page ends
// the call in progress; the worker reports it and goes on.
sigjmp_buf fault_return;
volatile sig_atomic_t in_call = 0;
volatile sig_atomic_t fault_signal = 0;

void on_fault(int signal) {
    if (!in_call) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    fault_signal = signal;
    siglongjmp(fault_return, 1);
}

void install_fault_handlers() {
    struct sigaction action {};
    action.sa_handler = on_fault;
    action.sa_flags = SA_NODEFER;  // the handler leaves by siglongjmp; keep the signals deliverable
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGFPE, SIGSEGV, SIGBUS}) sigaction(signal, &action, nullptr);
}

// One call through the test host; a fault that ends it comes back as a fault.
__attribute__((noinline)) Got call_native(kav::host::TestHost& host, const kav::host::Operands& op) {
    fault_signal = 0;
    if (sigsetjmp(fault_return, 0) != 0) {
        in_call = 0;
        kav::host::active_service_log = nullptr;
        asm volatile("fninit");  // also this process's own control word again
        Got faulted;
        faulted.status = -1;
        faulted.fault = fault_signal == SIGFPE ? "floating-point exception trapped (SIGFPE)"
                                               : "memory fault (SIGSEGV or SIGBUS): an unreadable operand read?";
        return faulted;
    }
    // The call leaves its control word in force (exceptions unmasked); the
    // generators and the model work under this process's own word.
    std::uint16_t own_word;
    asm volatile("fnstcw %0" : "=m"(own_word));
    in_call = 1;
    const kav::host::Outcome out = host.call(op);
    in_call = 0;
    asm volatile("fldcw %0" : : "m"(own_word));
    return kav::diff::from_outcome(out);
}

int run_native_worker(const Options& o, SharedCounts& counts) {
    std::string error;
    kav::host::LoadedModule module;
    if (!kav::host::open_module(o.module, module, error)) {
        std::fprintf(stderr, "kav_diff: cannot load %s: %s\n", o.module.c_str(), error.c_str());
        return 2;
    }
    kav::host::TestHost host(module);
    if (!host.start(error)) {
        std::fprintf(stderr, "kav_diff: %s\n", error.c_str());
        return 2;
    }
    install_fault_handlers();
    const std::uint64_t missing = host.missing_value();

    std::uint64_t first, end;
    while (next_block(o, counts, first, end)) {
        // Each block runs under environment words of its own, the division
        // flaw flag on or off; the module must give the same results.
        kav::diff::Rng environment(o.seed ^ (first * 0x2545'F491'4F6C'DD1D));
        host.set_environment(static_cast<std::uint32_t>(environment.next() & 0x101),
                             static_cast<std::uint32_t>(environment.next()));
        host.bind(static_cast<std::uint32_t>(environment.next()));

        for (std::uint64_t index = first; index < end; ++index) {
            const Input in = kav::diff::generate(o.seed, index, o.slot);
            const kav::ref::Outcome want = kav::diff::model(in, missing);
            const kav::host::Operands op = kav::diff::operands(in, want);
            host.set_full_memory_check(o.full_check_every != 0 && index % o.full_check_every == 0);

            const Got got = call_native(host, op);
            const std::string differs = kav::diff::compare(want, got);
            tally(counts, in.slot, differs, got);
            if (!differs.empty()) report(o, counts, index, in, op.y_unreadable, want, got, differs);
        }
    }
    return 0;
}

// --- The 32-bit library, through the driver ----------------------------------

std::unique_ptr<kav::host::ModuleSession> open_dll(const Options& o) {
    std::string error;
    auto session = kav::host::open_driver(o.driver, o.module, o.emulator, error);
    if (!session) std::fprintf(stderr, "kav_diff: %s\n", error.c_str());
    return session;
}

bool driver_lost(const kav::host::WireResult& r) { return r.status == -1 && r.fault.rfind("driver:", 0) == 0; }

Got from_wire(const kav::host::WireResult& r) {
    Got got;
    got.status = r.status;
    got.result = r.result;
    got.flags = r.flags;
    got.control_word = r.control_word;
    got.services = r.services;
    got.fault = r.fault;
    return got;
}

int run_dll_worker(const Options& o, SharedCounts& counts) {
    auto session = open_dll(o);
    if (!session) return 2;
    const std::uint64_t missing = kav::host::DEFAULT_MISSING;

    std::uint64_t batches = 0;
    unsigned restarts = 0;
    std::uint64_t first, end;
    while (next_block(o, counts, first, end)) {
        for (std::uint64_t batch_first = first; batch_first < end; batch_first += DLL_BATCH) {
            const std::uint64_t batch_end = std::min<std::uint64_t>(batch_first + DLL_BATCH, end);
            std::vector<Input> inputs;
            std::vector<kav::ref::Outcome> wants;
            std::vector<kav::host::WireCall> calls;
            for (std::uint64_t index = batch_first; index < batch_end; ++index) {
                inputs.push_back(kav::diff::generate(o.seed, index, o.slot));
                wants.push_back(kav::diff::model(inputs.back(), missing));
                kav::host::WireCall c;
                c.slot = inputs.back().slot;
                c.x = inputs.back().x;
                c.y = inputs.back().y;
                c.arg_count = inputs.back().arg_count;
                c.flags = inputs.back().flags;
                c.cw = HOST_WORD;
                c.y_unreadable = !wants.back().y_read;
                calls.push_back(c);
            }
            const bool full = o.full_check_every != 0 && batches++ % o.full_check_every == 0;
            session->set_full_memory_check(full);
            std::vector<kav::host::WireResult> results = session->call_batch(calls);

            bool replayed = false;
            for (std::size_t i = 0; i < calls.size(); ++i) {
                if (!replayed && driver_lost(results[i])) {
                    replayed = true;
                    // The driver died in this batch (a read of the unreadable
                    // page ends it): make the rest of the batch one call at a
                    // time on a new driver, so that the culprit is named.
                    auto restart = [&]() {
                        if (++restarts > DRIVER_RESTARTS) {
                            std::fprintf(stderr, "kav_diff: lost the driver %u times, giving up\n", DRIVER_RESTARTS);
                            return false;
                        }
                        session = open_dll(o);
                        return session && session->set_full_memory_check(full);
                    };
                    if (!restart()) return 1;
                    for (std::size_t j = i; j < calls.size(); ++j) {
                        results[j] = session->call(calls[j]);
                        if (driver_lost(results[j])) {
                            results[j].fault += " (the driver ended during this call)";
                            if (!restart()) {
                                // Count what was made so far; the run reports the calls it lacks.
                                for (std::size_t k = i; k <= j; ++k) {
                                    const Got got = from_wire(results[k]);
                                    const std::string differs = kav::diff::compare(wants[k], got);
                                    tally(counts, inputs[k].slot, differs, got);
                                    if (!differs.empty())
                                        report(o, counts, batch_first + k, inputs[k], calls[k].y_unreadable,
                                               wants[k], got, differs);
                                }
                                return 1;
                            }
                        }
                    }
                }
                const Got got = from_wire(results[i]);
                const std::string differs = kav::diff::compare(wants[i], got);
                tally(counts, inputs[i].slot, differs, got);
                if (!differs.empty())
                    report(o, counts, batch_first + i, inputs[i], calls[i].y_unreadable, wants[i], got, differs);
            }
        }
    }
    return 0;
}

// --- The run ---------------------------------------------------------------

int usage() {
    std::fprintf(stderr,
                 "usage: kav_diff [--calls=N] [--seed=S] [--start=I] [--slot=1..11] [--jobs=J] [--dll]\n"
                 "                [--module=PATH] [--driver=PATH] [--emulator=PROGRAM]\n"
                 "                [--full-check-every=N] [--max-reports=N] [--progress=SECONDS]\n");
    return 2;
}

bool parse_number(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 0);
    return errno == 0 && end != text && *end == '\0';
}

void print_progress(const SharedCounts& counts, const Options& o, double seconds) {
    std::uint64_t calls = 0, mismatches = 0;
    for (unsigned s = 1; s <= 11; ++s) {
        calls += counts.calls[s].load();
        mismatches += counts.mismatches[s].load();
    }
    std::fprintf(stderr, "kav_diff: %" PRIu64 " of %" PRIu64 " calls, %" PRIu64 " mismatches, %.0f s\n", calls, o.calls,
                 mismatches, seconds);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value_of = [&a](const char* name) -> const char* {
            const std::size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? a.c_str() + n : nullptr;
        };
        std::uint64_t n = 0;
        const char* v = nullptr;
        if ((v = value_of("--calls="))) {
            if (!parse_number(v, o.calls)) return usage();
        } else if ((v = value_of("--seed="))) {
            if (!parse_number(v, o.seed)) return usage();
        } else if ((v = value_of("--start="))) {
            if (!parse_number(v, o.start)) return usage();
        } else if ((v = value_of("--slot="))) {
            if (!parse_number(v, n) || n < 1 || n > 11) return usage();
            o.slot = static_cast<unsigned>(n);
        } else if ((v = value_of("--jobs=")) || (v = value_of("--threads="))) {
            if (!parse_number(v, n) || n < 1 || n > 64) return usage();
            o.jobs = static_cast<unsigned>(n);
        } else if (a == "--dll") {
            o.dll = true;
        } else if ((v = value_of("--module="))) {
            o.module = v;
        } else if ((v = value_of("--driver="))) {
            o.driver = v;
        } else if ((v = value_of("--emulator="))) {
            o.emulator = v;
        } else if ((v = value_of("--full-check-every="))) {
            if (!parse_number(v, o.full_check_every)) return usage();
        } else if ((v = value_of("--max-reports="))) {
            if (!parse_number(v, o.max_reports)) return usage();
        } else if ((v = value_of("--progress="))) {
            if (!parse_number(v, n)) return usage();
            o.progress_seconds = static_cast<unsigned>(n);
        } else {
            std::fprintf(stderr, "kav_diff: unknown option '%s'\n", a.c_str());
            return usage();
        }
    }
    if (o.module.empty()) o.module = o.dll ? KAV_DIFF_DEFAULT_DLL : KAV_DIFF_DEFAULT_NATIVE;

    // A driver that dies on a bad call leaves no core file behind.
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);

    std::printf("kav_diff: seed %" PRIu64 ", calls %" PRIu64 " from %" PRIu64 ", %s%s, %s %s, %u job%s, whole-arena check "
                "every %" PRIu64 "%s\n",
                o.seed, o.calls, o.start, o.slot ? "slot " : "all slots", o.slot ? std::to_string(o.slot).c_str() : "",
                o.dll ? "32-bit library" : "native library", o.module.c_str(), o.jobs, o.jobs == 1 ? "" : "s",
                o.full_check_every, o.dll ? " batches" : " calls");
    std::fflush(stdout);

    void* mapping = mmap(nullptr, sizeof(SharedCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        std::perror("mmap");
        return 2;
    }
    auto* counts = new (mapping) SharedCounts{};
    std::fflush(stdout);  // the workers start with nothing buffered

    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    auto work = [&o, counts] { return o.dll ? run_dll_worker(o, *counts) : run_native_worker(o, *counts); };

    int worst = 0;
    std::vector<pid_t> workers;
    for (unsigned j = 0; j < o.jobs; ++j) {
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 2;
        }
        if (pid == 0) {
            std::exit(work());
        }
        workers.push_back(pid);
    }
    double last_progress = 0;
    for (std::size_t done = 0; done < workers.size();) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, o.progress_seconds ? WNOHANG : 0);
        if (pid == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (elapsed() - last_progress >= o.progress_seconds) {
                last_progress = elapsed();
                print_progress(*counts, o, last_progress);
            }
            continue;
        }
        if (pid < 0) break;
        ++done;
        if (WIFSIGNALED(status)) {
            std::printf("kav_diff: a worker ended by signal %d (%s)\n", WTERMSIG(status), strsignal(WTERMSIG(status)));
            worst = std::max(worst, 1);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            worst = std::max(worst, WEXITSTATUS(status));
        }
    }
    const double seconds = elapsed();

    std::uint64_t calls = 0, mismatches = 0, faults = 0;
    std::printf("slot  function    calls        mismatches  faults\n");
    for (unsigned s = 1; s <= 11; ++s) {
        const std::uint64_t c = counts->calls[s].load(), m = counts->mismatches[s].load(), f = counts->faults[s].load();
        calls += c;
        mismatches += m;
        faults += f;
        if (o.slot == 0 || o.slot == s)
            std::printf("%4u  %-10s  %11" PRIu64 "  %10" PRIu64 "  %6" PRIu64 "\n", s, kav::diff::slot_name(s), c, m, f);
    }
    std::printf("all               %11" PRIu64 "  %10" PRIu64 "  %6" PRIu64 "   in %.1f s (%.0f calls/s)\n", calls,
                mismatches, faults, seconds, seconds > 0 ? static_cast<double>(calls) / seconds : 0.0);
    if (calls != o.calls) {
        std::printf("kav_diff: only %" PRIu64 " of %" PRIu64 " calls were made\n", calls, o.calls);
        worst = std::max(worst, calls == 0 ? 2 : 1);
    }
    if (mismatches != 0) worst = std::max(worst, 1);
    std::printf("%s\n", worst == 0 ? "kav_diff: all calls agree with the model" : "kav_diff: FAILED");
    return worst;
}
