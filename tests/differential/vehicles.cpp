#include "tests/differential/vehicles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/call_queue.h"
#include "host/session.h"
#include "host/test_host.h"

namespace kav::diff {

namespace {

constexpr std::size_t DRIVER_BATCH = 1000;   // calls per driver batch
constexpr std::size_t DRIVER_IN_FLIGHT = 4 * DRIVER_BATCH;
constexpr unsigned DRIVER_RESTARTS = 50;     // a worker gives up after losing a driver this often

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

}  // namespace

void install_fault_handlers() {
    struct sigaction action {};
    action.sa_handler = on_fault;
    action.sa_flags = SA_NODEFER;  // the handler leaves by siglongjmp; keep the signals deliverable
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGFPE, SIGSEGV, SIGBUS}) sigaction(signal, &action, nullptr);
}

namespace {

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
    bool run(const Options& o, const std::vector<Call>& in, const std::vector<kav::ref::Outcome>& want,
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

// A driver program (the DLL's, or the aarch64 build's), calls streamed in
// batches through host/call_queue.h, which also finds the call that loses a
// driver. The whole arena is compared after every call of one block in
// --full-check-every.
class DriverVehicle : public Vehicle {
public:
    explicit DriverVehicle(const VehicleSpec& spec)
        : Vehicle(spec), queue_([this] { return open(); }, {DRIVER_BATCH, DRIVER_IN_FLIGHT}) {}
    bool start() override {
        std::unique_ptr<kav::host::ModuleSession> session = open();
        if (!session) return false;
        queue_.adopt(std::move(session));
        return true;
    }
    bool run(const Options& o, const std::vector<Call>& in, const std::vector<kav::ref::Outcome>& want,
             std::uint64_t, std::vector<Got>& got) override {
        full_ = o.full_check_every != 0 && blocks_++ % o.full_check_every == 0;
        if (kav::host::ModuleSession* s = queue_.session(); s && !s->set_full_memory_check(full_)) queue_.adopt(nullptr);
        for (std::size_t i = 0; i < in.size(); ++i) queue_.push(i, kav::diff::operands(in[i], want[i]));
        std::size_t i;
        kav::host::CallResult r;
        while (!queue_.idle()) {
            if (!queue_.send(true)) return false;
            while (queue_.take(i, r)) {
                static_cast<kav::host::CallResult&>(got[i]) = r;
                if (r.failure != kav::host::CallFailure::None) got[i].fault = failure_text(r);
            }
            if (!queue_.idle()) queue_.wait();
        }
        return true;
    }

private:
    static std::string failure_text(const kav::host::CallResult& r) {
        switch (r.failure) {
        case kav::host::CallFailure::Fault: return "module fault: " + r.fault;
        case kav::host::CallFailure::Protocol: return "protocol error: " + r.fault;
        default: return r.fault + " (the driver ended during this call)";
        }
    }
    // A new driver, with the current memory check; null after too many.
    std::unique_ptr<kav::host::ModuleSession> open() {
        if (opened_++ > DRIVER_RESTARTS) {
            std::fprintf(stderr, "kav_diff: lost the %s driver %u times, giving up\n", spec().name.c_str(),
                         DRIVER_RESTARTS);
            return nullptr;
        }
        std::string error;
        std::unique_ptr<kav::host::ModuleSession> session =
            kav::host::open_driver(spec().driver, spec().module, spec().emulator, error);
        close_on_exec();
        if (!session || !session->set_full_memory_check(full_)) {
            std::fprintf(stderr, "kav_diff: %s: %s\n", spec().name.c_str(),
                         session ? "the driver does not answer memcheck" : error.c_str());
            return nullptr;
        }
        return session;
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

    kav::host::CallQueue queue_;
    std::uint64_t blocks_ = 0;
    unsigned opened_ = 0;
    bool full_ = true;
};

}  // namespace

std::unique_ptr<Vehicle> make_vehicle(const VehicleSpec& spec) {
    if (spec.kind == VehicleSpec::Native) return std::make_unique<NativeVehicle>(spec);
    return std::make_unique<DriverVehicle>(spec);
}

}  // namespace kav::diff
