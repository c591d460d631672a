// kav_diff: differential runs of the module against the reference model,
// on several vehicles side by side.
//
//   kav_diff [--calls=N] [--seed=S] [--start=I] [--slot=K] [--jobs=J]
//            [--x87[=LIB]] [--soft[=LIB]] [--dll[=DLL]] [--aarch64[=DRIVER]]
//            [--driver=PATH] [--emulator=PROGRAM] [--aarch64-emulator=PROGRAM]
//            [--full-check-every=N] [--max-reports=N] [--progress=SECONDS]
//   kav_diff --worst-cases=FILE|DIR [...] [vehicles as above]
//   kav_diff --harvest=K [--slot=K] [--seed=S] [--start=I] [--calls=N]
//   kav_diff --complete < LINES
//
// Calls I to I+N-1 of the run with seed S (see generators.h) go to every
// vehicle under the host's usual control word (0x1372: invalid operation,
// zero divide and overflow unmasked). On each vehicle each call must agree
// with the reference in result bits, status and flags byte, be free of
// faults, leave the control word that its arithmetic model leaves, and
// enter the two host services exactly when the reference's stored-length
// truncation reaches them; a second operand that the reference does not
// read lies on an unreadable page. Where there are several vehicles, their
// results are also compared with each other.
//
// Vehicles (without any, --x87 --soft):
//   --x87, --soft   the native library of that model, in this process
//   --dll           kavwumod.dll (x87) in the 32-bit test host, through
//                   kavdrive32 (under qemu-i386 where the machine needs it)
//   --aarch64       the aarch64 build (soft), through its driver under
//                   qemu-aarch64; it computes, the comparison runs here
//
// --worst-cases replays the worst-case files (tests/worst_cases/) instead of
// generated calls, and also holds the reference to each file's recorded
// outcome. --harvest prints, in the files' format, the K calls of the run
// per slot that came nearest to a rounding boundary (see reference.h);
// --complete reads case lines with or without their outcome and prints them
// with the reference's.
//
// Exit status: 0 when every call agreed, 1 on any mismatch or fault, 2 when
// the run could not start.
#include <dirent.h>
#include <fcntl.h>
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
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/function_table.h"
#include "host/session.h"
#include "host/test_host.h"
#include "reference.h"
#include "tests/differential/check.h"
#include "tests/differential/generators.h"
#include "tests/support/worst_cases.h"

namespace {

using kav::diff::Got;
using kav::diff::HOST_WORD;
using kav::diff::Input;
using kav::test::Model;

constexpr std::uint64_t BLOCK_CALLS = 4096;  // calls handed to a worker at a time
constexpr std::size_t DRIVER_BATCH = 1000;   // calls per driver batch
constexpr unsigned DRIVER_RESTARTS = 50;     // a worker gives up after losing a driver this often
constexpr unsigned MAX_VEHICLES = 4;
constexpr std::size_t SLOTS = kav::FUNCTION_TABLE_SLOTS;  // slot 0 holds no function
constexpr unsigned LAST_SLOT = SLOTS - 1;

struct VehicleSpec {
    enum Kind { Native, Driver } kind = Native;
    std::string name;      // x87, soft, dll, aarch64
    Model model = Model::X87;
    std::string module;    // library, DLL, or what the driver is told
    std::string driver;    // driver program
    std::string emulator;  // for the driver, where the machine cannot run it
};

struct Options {
    std::uint64_t calls = 1'000'000;
    bool calls_given = false;
    std::uint64_t seed = 1;
    std::uint64_t start = 0;
    unsigned slot = 0;
    unsigned jobs = 1;
    std::vector<VehicleSpec> vehicles;
    std::vector<std::string> worst_case_paths;
    std::vector<kav::test::WorstCase> worst_cases;
    std::uint64_t harvest = 0;
    bool complete = false;
    std::uint64_t full_check_every = 16;
    std::uint64_t max_reports = 20;
    unsigned progress_seconds = 0;
};

// Counts shared by the worker processes (an anonymous shared mapping).
struct SharedCounts {
    std::atomic<std::uint64_t> next_block;
    std::atomic<std::uint64_t> reports;
    std::atomic<std::uint64_t> calls[SLOTS];
    std::atomic<std::uint64_t> mismatches[MAX_VEHICLES][SLOTS];
    std::atomic<std::uint64_t> faults[MAX_VEHICLES][SLOTS];
    std::atomic<std::uint64_t> vehicles_differ[SLOTS];  // results of the vehicles differ from each other
    std::atomic<std::uint64_t> file_differs[SLOTS];     // the reference differs from a worst-case file
};

bool replaying(const Options& o) { return !o.worst_cases.empty(); }

std::string reproduce_command(const Options& o, std::uint64_t index) {
    if (replaying(o)) return o.worst_cases[index].where;
    std::string text = "kav_diff --seed=" + std::to_string(o.seed) + " --start=" + std::to_string(index) + " --calls=1";
    if (o.slot != 0) text += " --slot=" + std::to_string(o.slot);
    for (const VehicleSpec& v : o.vehicles) text += " --" + v.name;
    return text;
}

Input input_of(const Options& o, std::uint64_t index) {
    if (!replaying(o)) return kav::diff::generate(o.seed, index, o.slot);
    const kav::test::WorstCase& w = o.worst_cases[index];
    return {w.slot, w.x, w.y, w.arg_count, w.flags};
}

// Hands out the calls of the run block by block: false when none are left.
bool next_block(const Options& o, SharedCounts& counts, std::uint64_t& first, std::uint64_t& end) {
    std::uint64_t block = counts.next_block.fetch_add(1);
    if (block >= (o.calls + BLOCK_CALLS - 1) / BLOCK_CALLS) return false;
    first = o.start + block * BLOCK_CALLS;
    end = std::min(first + BLOCK_CALLS, o.start + o.calls);
    return true;
}

// --- Vehicles ----------------------------------------------------------------

class Vehicle {
public:
    explicit Vehicle(const VehicleSpec& spec) : spec_(spec) {}
    virtual ~Vehicle() = default;
    const VehicleSpec& spec() const { return spec_; }
    virtual bool start() = 0;
    // Before a block of calls: the environment words of the block (where the
    // vehicle can change them).
    virtual void rebind(kav::diff::Rng&) {}
    // The calls of a block; got[i] for call first + i. False when the
    // vehicle is lost for good (the results it has are filled in).
    virtual bool run(const Options& o, const std::vector<Input>& in, const std::vector<kav::ref::Outcome>& want,
                     std::uint64_t first, std::vector<Got>& got) = 0;

private:
    VehicleSpec spec_;
};

// The native library, in this process. A trapped floating-point exception or
// a read of the unreadable page ends the call in progress; it is reported as
// a fault of that call and the run goes on.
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
    // The call may leave its control word in force (exceptions unmasked); the
    // generators and the reference work under this process's own word.
    std::uint16_t own_word;
    asm volatile("fnstcw %0" : "=m"(own_word));
    in_call = 1;
    const kav::host::Outcome out = host.call(op);
    in_call = 0;
    asm volatile("fldcw %0" : : "m"(own_word));
    return kav::diff::from_outcome(out);
}

class NativeVehicle : public Vehicle {
public:
    using Vehicle::Vehicle;
    ~NativeVehicle() override {
        host_.reset();
        if (module_.handle) kav::host::close_module(module_);
    }
    bool start() override {
        std::string error;
        if (!kav::host::open_module(spec().module, module_, error)) {
            std::fprintf(stderr, "kav_diff: cannot load %s: %s\n", spec().module.c_str(), error.c_str());
            return false;
        }
        host_ = std::make_unique<kav::host::TestHost>(module_);
        if (!host_->start(error)) {
            std::fprintf(stderr, "kav_diff: %s: %s\n", spec().module.c_str(), error.c_str());
            return false;
        }
        return true;
    }
    // Each block runs under environment words of its own, the division-flaw
    // flag on or off; the module must give the same results.
    void rebind(kav::diff::Rng& environment) override {
        host_->set_environment(static_cast<std::uint32_t>(environment.next() & 0x101),
                               static_cast<std::uint32_t>(environment.next()));
        host_->bind(static_cast<std::uint32_t>(environment.next()));
    }
    bool run(const Options& o, const std::vector<Input>& in, const std::vector<kav::ref::Outcome>& want,
             std::uint64_t first, std::vector<Got>& got) override {
        for (std::size_t i = 0; i < in.size(); ++i) {
            host_->set_full_memory_check(o.full_check_every != 0 && (first + i) % o.full_check_every == 0);
            got[i] = call_native(*host_, kav::diff::operands(in[i], want[i]));
        }
        return true;
    }

private:
    kav::host::LoadedModule module_;
    std::unique_ptr<kav::host::TestHost> host_;
};

// A driver program (the DLL's, or the aarch64 build's), in batches. A call
// that kills the driver is found by making the rest of its batch one call at
// a time on a new driver.
class DriverVehicle : public Vehicle {
public:
    using Vehicle::Vehicle;
    bool start() override { return open(); }
    bool run(const Options& o, const std::vector<Input>& in, const std::vector<kav::ref::Outcome>& want,
             std::uint64_t, std::vector<Got>& got) override {
        for (std::size_t batch_first = 0; batch_first < in.size(); batch_first += DRIVER_BATCH) {
            const std::size_t batch_end = std::min(batch_first + DRIVER_BATCH, in.size());
            std::vector<kav::host::WireCall> calls;
            for (std::size_t i = batch_first; i < batch_end; ++i) {
                kav::host::WireCall c;
                c.slot = in[i].slot;
                c.x = in[i].x;
                c.y = in[i].y;
                c.arg_count = in[i].arg_count;
                c.flags = in[i].flags;
                c.cw = HOST_WORD;
                c.y_unreadable = !want[i].y_read;
                calls.push_back(c);
            }
            full_ = o.full_check_every != 0 && batches_++ % o.full_check_every == 0;
            session_->set_full_memory_check(full_);
            std::vector<kav::host::WireResult> results = session_->call_batch(calls);
            for (std::size_t j = 0; j < calls.size(); ++j) {
                if (lost(results[j])) {
                    // The driver ended in this batch (a read of the unreadable
                    // page ends it): the rest one call at a time.
                    for (std::size_t k = j; k < calls.size(); ++k) {
                        if (!restart()) return false;
                        results[k] = session_->call(calls[k]);
                        if (lost(results[k])) results[k].fault += " (the driver ended during this call)";
                        got[batch_first + k] = from_wire(results[k]);
                    }
                    if (!restart()) return false;
                    break;
                }
                got[batch_first + j] = from_wire(results[j]);
            }
        }
        return true;
    }

private:
    bool open() {
        std::string error;
        session_ = kav::host::open_driver(spec().driver, spec().module, spec().emulator, error);
        if (!session_) std::fprintf(stderr, "kav_diff: %s: %s\n", spec().name.c_str(), error.c_str());
        close_on_exec();
        return session_ != nullptr;
    }
    // The pipes to a driver must not outlive it in the next driver started
    // (which would hold the first one's input open, so that it never sees
    // its end): every descriptor of this process beyond the standard three
    // closes when a child starts its program.
    static void close_on_exec() {
        if (DIR* dir = opendir("/proc/self/fd")) {
            while (const dirent* entry = readdir(dir)) {
                const int fd = std::atoi(entry->d_name);
                if (fd > 2 && fd != dirfd(dir)) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
            }
            closedir(dir);
        }
    }
    // A new driver when the last one has ended (or after a replay, to leave
    // a fresh one for the next batch).
    bool restart() {
        if (session_ && session_->set_full_memory_check(full_)) return true;
        if (++restarts_ > DRIVER_RESTARTS) {
            std::fprintf(stderr, "kav_diff: lost the %s driver %u times, giving up\n", spec().name.c_str(),
                         DRIVER_RESTARTS);
            return false;
        }
        return open() && session_->set_full_memory_check(full_);
    }
    static bool lost(const kav::host::WireResult& r) { return r.status == -1 && r.fault.rfind("driver:", 0) == 0; }
    static Got from_wire(const kav::host::WireResult& r) {
        Got got;
        got.status = r.status;
        got.result = r.result;
        got.flags = r.flags;
        got.control_word = r.control_word;
        got.services = r.services;
        got.fault = r.fault;
        return got;
    }

    std::unique_ptr<kav::host::ModuleSession> session_;
    std::uint64_t batches_ = 0;
    unsigned restarts_ = 0;
    bool full_ = true;
};

std::unique_ptr<Vehicle> make_vehicle(const VehicleSpec& spec) {
    if (spec.kind == VehicleSpec::Native) return std::make_unique<NativeVehicle>(spec);
    return std::make_unique<DriverVehicle>(spec);
}

// --- A worker ----------------------------------------------------------------

void report(const Options& o, SharedCounts& counts, std::uint64_t index, const Input& in,
            const kav::ref::Outcome& want, const std::vector<std::unique_ptr<Vehicle>>& vehicles,
            const std::vector<std::vector<Got>>& got, std::size_t i, const std::vector<std::string>& differs,
            const std::string& file_differs) {
    if (counts.reports.fetch_add(1) >= o.max_reports) return;
    std::string text = "MISMATCH at call " + std::to_string(index) + ", " +
                       kav::diff::describe_call(in, !want.y_read, want);
    if (!file_differs.empty()) text += "  the worst-case file records: " + file_differs + "\n";
    for (std::size_t v = 0; v < vehicles.size(); ++v)
        text += kav::diff::describe_got(vehicles[v]->spec().name, got[v][i], differs[v]);
    text += "  again: " + reproduce_command(o, index) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// What a worst-case line records, against the reference's outcome: empty
// when they agree.
std::string file_disagreement(const kav::test::WorstCase& w, const kav::ref::Outcome& want, std::uint64_t missing) {
    const std::uint64_t result = w.result_missing ? missing : w.result;
    if (result == want.result && static_cast<std::uint32_t>(w.status) == want.status && w.flags_after == want.flags)
        return "";
    return kav::test::format_worst_case(w);
}

int run_worker(const Options& o, SharedCounts& counts) {
    std::vector<std::unique_ptr<Vehicle>> vehicles;
    for (const VehicleSpec& spec : o.vehicles) {
        vehicles.push_back(make_vehicle(spec));
        if (!vehicles.back()->start()) return 2;
    }
    install_fault_handlers();
    const std::uint64_t missing = kav::host::DEFAULT_MISSING;

    std::vector<Input> inputs;
    std::vector<kav::ref::Outcome> wants;
    std::vector<std::vector<Got>> got(vehicles.size());
    std::uint64_t first, end;
    while (next_block(o, counts, first, end)) {
        inputs.clear();
        wants.clear();
        for (std::uint64_t index = first; index < end; ++index) {
            inputs.push_back(input_of(o, index));
            wants.push_back(kav::diff::reference(inputs.back(), missing));
        }
        for (std::size_t v = 0; v < vehicles.size(); ++v) {
            kav::diff::Rng environment(o.seed ^ (first * 0x2545'F491'4F6C'DD1D));
            vehicles[v]->rebind(environment);
            got[v].assign(inputs.size(), Got{});
            if (!vehicles[v]->run(o, inputs, wants, first, got[v])) return 1;
        }
        std::vector<std::string> differs(vehicles.size());
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const unsigned slot = inputs[i].slot;
            counts.calls[slot].fetch_add(1, std::memory_order_relaxed);
            bool any = false;
            for (std::size_t v = 0; v < vehicles.size(); ++v) {
                differs[v] = kav::diff::compare(wants[i], got[v][i], vehicles[v]->spec().model);
                if (!differs[v].empty()) counts.mismatches[v][slot].fetch_add(1, std::memory_order_relaxed);
                if (!got[v][i].fault.empty()) counts.faults[v][slot].fetch_add(1, std::memory_order_relaxed);
                any |= !differs[v].empty();
            }
            for (std::size_t v = 1; v < vehicles.size(); ++v) {
                if (!kav::diff::compare_results(got[0][i], got[v][i]).empty()) {
                    counts.vehicles_differ[slot].fetch_add(1, std::memory_order_relaxed);
                    any = true;
                    break;
                }
            }
            std::string file_differs;
            if (replaying(o)) {
                file_differs = file_disagreement(o.worst_cases[first + i], wants[i], missing);
                if (!file_differs.empty()) counts.file_differs[slot].fetch_add(1, std::memory_order_relaxed);
                any |= !file_differs.empty();
            }
            if (any) report(o, counts, first + i, inputs[i], wants[i], vehicles, got, i, differs, file_differs);
        }
    }
    return 0;
}

// --- Harvesting and completing worst cases ---------------------------------------

kav::test::WorstCase worst_case_of(const Input& in, const kav::ref::Outcome& want, std::uint64_t missing) {
    kav::test::WorstCase w;
    w.slot = in.slot;
    w.x = in.x;
    w.y = in.y;
    w.arg_count = in.arg_count;
    w.flags = in.flags;
    w.result_missing = want.result == missing && want.status != 0;
    w.result = want.result;
    w.status = static_cast<std::int32_t>(want.status);
    w.flags_after = want.flags;
    return w;
}

// The K calls per slot nearest a rounding boundary: half of them exact
// ties, half the nearest that are not, each half spread over the operands'
// magnitudes (at most a quarter of it, and at least one, from one sign and
// eight binades of x). Calls that round nothing are left out.
int harvest(const Options& o) {
    struct Found {
        double closeness;
        std::uint64_t index;
        bool operator<(const Found& other) const {
            return closeness != other.closeness ? closeness < other.closeness : index < other.index;
        }
    };
    const std::uint64_t missing = kav::host::DEFAULT_MISSING;
    const std::uint64_t half = (o.harvest + 1) / 2;
    const std::size_t candidates = 16 * half;  // kept per slot and half before the spreading
    const std::uint64_t per_bucket = std::max<std::uint64_t>(1, half / 4);
    std::map<std::pair<bool, unsigned>, std::vector<Found>> kept;  // per half and slot, a heap of the nearest so far
    for (std::uint64_t index = o.start; index < o.start + o.calls; ++index) {
        const Input in = kav::diff::generate(o.seed, index, o.slot);
        double closeness = 0.5;
        kav::diff::reference(in, missing, &closeness);
        if (closeness >= 0.5) continue;
        std::vector<Found>& heap = kept[{in.slot != 0 && closeness > 0, in.slot}];
        const Found f{closeness, index};
        if (heap.size() < candidates) {
            heap.push_back(f);
            std::push_heap(heap.begin(), heap.end());
        } else if (f < heap.front()) {
            std::pop_heap(heap.begin(), heap.end());
            heap.back() = f;
            std::push_heap(heap.begin(), heap.end());
        }
    }
    std::map<unsigned, std::vector<std::string>> lines;  // per slot: the ties first
    for (auto& [key, heap] : kept) {
        std::sort(heap.begin(), heap.end());
        std::map<std::uint64_t, std::uint64_t> buckets;
        std::uint64_t printed = 0;
        for (const Found& f : heap) {
            if (printed == half) break;
            const Input in = kav::diff::generate(o.seed, f.index, o.slot);
            if (++buckets[in.x >> 55] > per_bucket) continue;  // sign and the exponent's top eight bits
            const kav::ref::Outcome want = kav::diff::reference(in, missing);
            char comment[96];
            std::snprintf(comment, sizeof comment, "  # %.3g from a midpoint, call %" PRIu64, f.closeness, f.index);
            lines[key.second].push_back(kav::test::format_worst_case(worst_case_of(in, want, missing)) + comment);
            ++printed;
        }
    }
    for (const auto& [slot, text] : lines)
        for (const std::string& line : text) std::printf("%s\n", line.c_str());
    return 0;
}

int complete() {
    const std::uint64_t missing = kav::host::DEFAULT_MISSING;
    int status = 0;
    for (std::string line; std::getline(std::cin, line);) {
        kav::test::WorstCase w;
        const kav::test::LineKind kind = kav::test::parse_worst_case(line, w, true);
        if (kind != kav::test::LineKind::Case) {
            if (kind == kav::test::LineKind::Malformed) {
                std::fprintf(stderr, "kav_diff: cannot read the case: %s\n", line.c_str());
                status = 1;
            }
            std::printf("%s\n", line.c_str());
            continue;
        }
        const std::size_t hash = line.find('#');
        const std::string comment = hash == std::string::npos ? "" : "  " + line.substr(hash);
        const Input in{w.slot, w.x, w.y, w.arg_count, w.flags};
        const kav::ref::Outcome want = kav::diff::reference(in, missing);
        std::printf("%s%s\n", kav::test::format_worst_case(worst_case_of(in, want, missing)).c_str(), comment.c_str());
    }
    return status;
}

// --- The run ---------------------------------------------------------------

int usage() {
    std::fprintf(stderr,
                 "usage: kav_diff [--calls=N] [--seed=S] [--start=I] [--slot=1..11] [--jobs=J]\n"
                 "                [--x87[=LIB]] [--soft[=LIB]] [--dll[=DLL]] [--aarch64[=DRIVER]]\n"
                 "                [--driver=PATH] [--emulator=PROGRAM] [--aarch64-emulator=PROGRAM]\n"
                 "                [--worst-cases=FILE|DIR]... [--full-check-every=N] [--max-reports=N]\n"
                 "                [--progress=SECONDS]\n"
                 "       kav_diff --harvest=K [--slot=1..11] [--seed=S] [--start=I] [--calls=N]\n"
                 "       kav_diff --complete < LINES\n");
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
    for (unsigned s = 1; s <= LAST_SLOT; ++s) {
        calls += counts.calls[s].load();
        for (std::size_t v = 0; v < o.vehicles.size(); ++v) mismatches += counts.mismatches[v][s].load();
    }
    std::fprintf(stderr, "kav_diff: %" PRIu64 " of %" PRIu64 " calls, %" PRIu64 " mismatches, %.0f s\n", calls, o.calls,
                 mismatches, seconds);
}

int print_table(const SharedCounts& counts, const Options& o, double seconds) {
    std::printf("slot  function          calls");
    for (const VehicleSpec& v : o.vehicles)
        std::printf("  %13s %13s", (v.name + " mismatches").c_str(), (v.name + " faults").c_str());
    if (o.vehicles.size() > 1) std::printf("  vehicles differ");
    if (replaying(o)) std::printf("  file differs");
    std::printf("\n");
    std::uint64_t calls = 0, bad = 0;
    for (unsigned s = 0; s <= LAST_SLOT; ++s) {
        std::uint64_t c = 0, differ = 0, file = 0;
        std::vector<std::uint64_t> m(o.vehicles.size()), f(o.vehicles.size());
        const unsigned from = s == 0 ? 1 : s, to = s == 0 ? LAST_SLOT : s;
        for (unsigned k = from; k <= to; ++k) {
            c += counts.calls[k].load();
            differ += counts.vehicles_differ[k].load();
            file += counts.file_differs[k].load();
            for (std::size_t v = 0; v < o.vehicles.size(); ++v) {
                m[v] += counts.mismatches[v][k].load();
                f[v] += counts.faults[v][k].load();
            }
        }
        if (s != 0 && o.slot != 0 && o.slot != s) continue;
        if (s == 0) {
            calls = c;
            bad = differ + file;
            for (std::size_t v = 0; v < o.vehicles.size(); ++v) bad += m[v] + f[v];
            continue;  // printed last
        }
        std::printf("%4u  %-10s  %11" PRIu64, s, kav::diff::slot_name(s), c);
        for (std::size_t v = 0; v < o.vehicles.size(); ++v) std::printf("  %13" PRIu64 " %13" PRIu64, m[v], f[v]);
        if (o.vehicles.size() > 1) std::printf("  %15" PRIu64, differ);
        if (replaying(o)) std::printf("  %12" PRIu64, file);
        std::printf("\n");
    }
    std::printf("all calls %" PRIu64 " in %.1f s (%.0f calls/s on %u job%s)\n", calls, seconds,
                seconds > 0 ? static_cast<double>(calls) / seconds : 0.0, o.jobs, o.jobs == 1 ? "" : "s");
    int worst = bad != 0 ? 1 : 0;
    if (calls != o.calls) {
        std::printf("kav_diff: only %" PRIu64 " of %" PRIu64 " calls were made\n", calls, o.calls);
        worst = std::max(worst, calls == 0 ? 2 : 1);
    }
    return worst;
}

bool load_worst_cases(Options& o) {
    for (const std::string& path : o.worst_case_paths) {
        std::vector<std::string> files = kav::test::worst_case_files(path);
        if (files.empty()) files.push_back(path);  // a file itself
        for (const std::string& file : files) {
            std::string error;
            if (!kav::test::read_worst_cases(file, o.worst_cases, error)) {
                std::fprintf(stderr, "kav_diff: %s\n", error.c_str());
                return false;
            }
        }
    }
    if (o.worst_cases.empty()) {
        std::fprintf(stderr, "kav_diff: no worst cases read\n");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string driver = KAV_DIFF_DEFAULT_DRIVER, emulator = KAV_DIFF_EMULATOR;
    std::string aarch64_emulator = KAV_DIFF_AARCH64_EMULATOR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value_of = [&a](const char* name) -> const char* {
            const std::size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? a.c_str() + n : nullptr;
        };
        // --name or --name=VALUE
        auto vehicle = [&a](const char* name, const char* fallback, std::string& value) {
            const std::string flag = std::string("--") + name;
            if (a == flag) {
                value = fallback;
                return true;
            }
            if (a.compare(0, flag.size() + 1, flag + "=") == 0) {
                value = a.substr(flag.size() + 1);
                return true;
            }
            return false;
        };
        std::uint64_t n = 0;
        const char* v = nullptr;
        std::string path;
        if ((v = value_of("--calls="))) {
            if (!parse_number(v, o.calls)) return usage();
            o.calls_given = true;
        } else if ((v = value_of("--seed="))) {
            if (!parse_number(v, o.seed)) return usage();
        } else if ((v = value_of("--start="))) {
            if (!parse_number(v, o.start)) return usage();
        } else if ((v = value_of("--slot="))) {
            if (!parse_number(v, n) || n < 1 || n > LAST_SLOT) return usage();
            o.slot = static_cast<unsigned>(n);
        } else if ((v = value_of("--jobs=")) || (v = value_of("--threads="))) {
            if (!parse_number(v, n) || n < 1 || n > 64) return usage();
            o.jobs = static_cast<unsigned>(n);
        } else if (vehicle("x87", KAV_DIFF_DEFAULT_X87, path)) {
            o.vehicles.push_back({VehicleSpec::Native, "x87", Model::X87, path, "", ""});
        } else if (vehicle("soft", KAV_DIFF_DEFAULT_SOFT, path)) {
            o.vehicles.push_back({VehicleSpec::Native, "soft", Model::Soft, path, "", ""});
        } else if (vehicle("dll", KAV_DIFF_DEFAULT_DLL, path)) {
            o.vehicles.push_back({VehicleSpec::Driver, "dll", Model::X87, path, "", ""});
        } else if (vehicle("aarch64", KAV_DIFF_DEFAULT_AARCH64_DRIVER, path)) {
            o.vehicles.push_back({VehicleSpec::Driver, "aarch64", Model::Soft, "linked", path, ""});
        } else if ((v = value_of("--driver="))) {
            driver = v;
        } else if ((v = value_of("--emulator="))) {
            emulator = v;
        } else if ((v = value_of("--aarch64-emulator="))) {
            aarch64_emulator = v;
        } else if ((v = value_of("--worst-cases="))) {
            o.worst_case_paths.push_back(v);
        } else if ((v = value_of("--harvest="))) {
            if (!parse_number(v, o.harvest) || o.harvest == 0) return usage();
        } else if (a == "--complete") {
            o.complete = true;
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
    if (o.complete) return complete();
    if (o.harvest != 0) return harvest(o);
    if (o.vehicles.empty()) {
        o.vehicles.push_back({VehicleSpec::Native, "x87", Model::X87, KAV_DIFF_DEFAULT_X87, "", ""});
        o.vehicles.push_back({VehicleSpec::Native, "soft", Model::Soft, KAV_DIFF_DEFAULT_SOFT, "", ""});
    }
    if (o.vehicles.size() > MAX_VEHICLES) return usage();
    for (VehicleSpec& v : o.vehicles) {
        if (v.name == "dll") {
            v.driver = driver;
            v.emulator = emulator;
        } else if (v.name == "aarch64") {
            v.emulator = aarch64_emulator;
        }
    }
    if (!o.worst_case_paths.empty()) {
        if (!load_worst_cases(o)) return 2;
        if (o.calls_given || o.start != 0 || o.slot != 0) {
            std::fprintf(stderr, "kav_diff: --worst-cases replays every case; no --calls, --start or --slot\n");
            return usage();
        }
        o.calls = o.worst_cases.size();
    }

    // A driver that dies on a bad call leaves no core file behind.
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);

    std::string names;
    for (const VehicleSpec& v : o.vehicles) names += (names.empty() ? "" : ", ") + v.name + " (" + v.module + ")";
    if (replaying(o)) {
        std::printf("kav_diff: %" PRIu64 " worst cases on %s, %u job%s\n", o.calls, names.c_str(), o.jobs,
                    o.jobs == 1 ? "" : "s");
    } else {
        std::printf("kav_diff: seed %" PRIu64 ", calls %" PRIu64 " from %" PRIu64 ", %s%s, on %s, %u job%s, whole-arena "
                    "check every %" PRIu64 " calls (driver batches)\n",
                    o.seed, o.calls, o.start, o.slot ? "slot " : "all slots",
                    o.slot ? std::to_string(o.slot).c_str() : "", names.c_str(), o.jobs, o.jobs == 1 ? "" : "s",
                    o.full_check_every);
    }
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

    int worst = 0;
    std::vector<pid_t> workers;
    for (unsigned j = 0; j < o.jobs; ++j) {
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("fork");
            return 2;
        }
        if (pid == 0) std::exit(run_worker(o, *counts));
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
    worst = std::max(worst, print_table(*counts, o, elapsed()));
    std::printf("%s\n", worst == 0 ? "kav_diff: all calls agree with the reference" : "kav_diff: FAILED");
    return worst;
}
