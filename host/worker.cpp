#include "host/worker.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/rseq.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <linux/seccomp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/exit_status.h"
#include "host/host_arena.h"
#include "host/raw_syscall.h"
#include "host/syscall_filter.h"
#include "host/test_host.h"

namespace kav::host::worker {

namespace {

using exchange::Exchange;

constexpr std::size_t PAGE = 4096;
constexpr std::size_t ALTERNATE_STACK_BYTES = 1 << 16;

// Set before the memory becomes read-only; read by the signal handler:
// where it writes what it saw, and where the worker says how far it is.
exchange::Fault* fault_record = nullptr;
const Exchange* phase_of = nullptr;

template <std::size_t N>
void copy_text(char (&to)[N], const char* from, std::size_t most) {
    std::size_t n = 0;
    while (n + 1 < N && n < most && from[n] != 0) {
        to[n] = from[n];
        ++n;
    }
    to[n] = 0;
}

// A signal in the worker, in module code or in its own: what it saw goes to
// the driver, and the worker ends. Nothing here writes but the exchange, and
// nothing is read but the kernel's record of the signal and the exchange.
__attribute__((no_stack_protector)) void on_fault(int signal, siginfo_t* info, void* context) {
    const Exchange* ex = phase_of;
    exchange::Fault& f = *fault_record;
    const auto* uc = static_cast<const ucontext_t*>(context);
    f.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    f.pc = code_address(*uc);
    f.code = info->si_code;
    f.syscall = signal == SIGSYS ? info->si_syscall : -1;
    f.arch = signal == SIGSYS ? info->si_arch : 0;
#if defined(__i386__) || defined(__x86_64__)
    f.write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    f.write = 0;
#endif
    f.phase = ex->phase;
    f.index = ex->index;
    f.stage = ex->log.stage;
    const char* part = running_module_code;
    if (part == nullptr) part = "";
    copy_text(f.part, part, sizeof f.part);
    __atomic_store_n(&f.signal, static_cast<std::uint32_t>(signal), __ATOMIC_RELEASE);
    raw::exit(ExitStatus::MODULE_FAULT);
}

void install_handlers(void* alternate) {
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = ALTERNATE_STACK_BYTES;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS}) sigaction(signal, &action, nullptr);
}

void close_from(unsigned first, unsigned last) {
    if (first <= last && syscall(SYS_close_range, first, last, 0) != 0)
        for (unsigned fd = first; fd <= last && fd < 4096; ++fd) close(static_cast<int>(fd));
}

// Descriptors: the requests as 0, the replies as 1, standard error as 2, and
// no other (but `module`, the library's file, until it is loaded).
void keep_own_descriptors(int requests, int replies, int module) {
    const int r = fcntl(requests, F_DUPFD, 10);
    const int w = fcntl(replies, F_DUPFD, 10);
    if (r < 0 || w < 0 || dup2(r, 0) < 0 || dup2(w, 1) < 0) _exit(ExitStatus::HOST_FAILED);
    if (module > 2) {
        close_from(3, static_cast<unsigned>(module) - 1);
        close_from(static_cast<unsigned>(module) + 1, ~0u);
    } else {
        close_from(3, ~0u);
    }
}

// The descriptor a path /proc/self/fd/N names, or -1.
int descriptor_of(const std::string& path) {
    constexpr const char* PREFIX = "/proc/self/fd/";
    if (path.rfind(PREFIX, 0) != 0) return -1;
    char* end = nullptr;
    const long fd = std::strtol(path.c_str() + std::strlen(PREFIX), &end, 10);
    return *end == 0 && fd > 2 ? static_cast<int>(fd) : -1;
}

// The kernel writes the thread's restartable-sequence record (in the C
// library's thread data) as it returns to the thread, and ends a thread whose
// record it cannot write: the record goes before that data becomes
// read-only.
void drop_restartable_sequences() {
    if (__rseq_size == 0) return;
    char* thread;
#if defined(__i386__)
    asm("movl %%gs:0, %0" : "=r"(thread));
#elif defined(__x86_64__)
    asm("movq %%fs:0, %0" : "=r"(thread));
#else
    thread = static_cast<char*>(__builtin_thread_pointer());
#endif
    // The length must be the one it was registered with: the C library's
    // record is at least the original 32 bytes, of which __rseq_size says how
    // many it uses.
    if (syscall(SYS_rseq, thread + __rseq_offset, 32, RSEQ_FLAG_UNREGISTER, RSEQ_SIG) != 0)
        syscall(SYS_rseq, thread + __rseq_offset, __rseq_size, RSEQ_FLAG_UNREGISTER, RSEQ_SIG);
}

void set_limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    setrlimit(resource, &limit);
}

// The private writable mappings of the worker, from /proc/self/maps, to be
// made read-only once the module has started.
struct Mapping {
    std::uintptr_t begin, end;
    bool executable, stack;
};
constexpr std::size_t MAX_MAPPINGS = 512;
Mapping mappings[MAX_MAPPINGS];
std::size_t mapping_count = 0;

bool hex_number(const char*& at, const char* end, char stop, std::uintptr_t& value) {
    value = 0;
    const char* start = at;
    for (; at < end && *at != stop; ++at) {
        const char c = *at;
        if (c >= '0' && c <= '9') value = value << 4 | static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value = value << 4 | static_cast<unsigned>(c - 'a' + 10);
        else return false;
    }
    if (at == start || at == end) return false;
    ++at;
    return true;
}

bool read_mappings() {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char text[1 << 17];
    std::size_t used = 0;
    for (ssize_t n; used < sizeof text && (n = read(fd, text + used, sizeof text - used)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        used += static_cast<std::size_t>(n);
    }
    close(fd);
    if (used == 0 || used == sizeof text) return false;
    for (const char* at = text; at < text + used;) {
        const char* line_end = static_cast<const char*>(std::memchr(at, '\n', text + used - at));
        if (line_end == nullptr) line_end = text + used;
        const char* p = at;
        at = line_end + 1;
        Mapping m{};
        if (!hex_number(p, line_end, '-', m.begin) || !hex_number(p, line_end, ' ', m.end) || line_end - p < 4) continue;
        if (!(p[0] == 'r' && p[1] == 'w' && p[3] == 'p')) continue;
        m.executable = p[2] == 'x';
        m.stack = memmem(p, static_cast<std::size_t>(line_end - p), "[stack]", 7) != nullptr;
        if (mapping_count == MAX_MAPPINGS) return false;
        mappings[mapping_count++] = m;
    }
    return true;
}

// Makes [begin, end) less the kept ranges read-only.
void protect(std::uintptr_t begin, std::uintptr_t end, bool executable, const std::uintptr_t (*keep)[2],
             std::size_t keep_count) {
    for (std::size_t i = 0; i < keep_count && begin < end; ++i) {
        const std::uintptr_t kb = keep[i][0], ke = keep[i][1];
        if (ke <= begin || kb >= end) continue;
        if (kb > begin) protect(begin, kb, executable, keep + i + 1, keep_count - i - 1);
        begin = ke;
    }
    if (begin < end)
        mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_READ | (executable ? PROT_EXEC : 0));
}

// The filters. Before the module starts: the worker's own calls, memory
// protections that take rights away and a further filter (the worker's own,
// once the module has started; a filter only ever takes calls away). From
// then on the worker's own calls alone. Any other call from module code (or
// from the worker, were it damaged) is a SIGSYS.
std::vector<sock_filter> filter_program(bool protecting) {
    SyscallFilter f(native_audit_arch(), SECCOMP_RET_TRAP);
    f.allow_if_arg_in(SYS_read, 0, {0});
    f.allow_if_arg_in(SYS_write, 0, {1, 2});
    f.allow(SYS_exit);
    f.allow(SYS_exit_group);
    if (protecting) {
        f.allow_if_arg_clear(SYS_mprotect, 2, PROT_WRITE);
        f.allow_if_arg_in(SYS_seccomp, 0, {SECCOMP_SET_MODE_FILTER});
    }
    return f.program(SECCOMP_RET_TRAP);
}

// While a native library loads (its constructors run then): reading files,
// mapping them and protecting the mappings, no more.
std::vector<sock_filter> loading_program() {
    SyscallFilter f(native_audit_arch(), SECCOMP_RET_TRAP);
    f.allow(SYS_read);
    f.allow(SYS_pread64);
    f.allow_if_arg_in(SYS_write, 0, {1, 2});
#if defined(SYS_open)
    f.allow_if_arg_clear(SYS_open, 1, O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND);
#endif
    f.allow_if_arg_clear(SYS_openat, 2, O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND);
    f.allow(SYS_close);
    f.allow(SYS_getcwd);
#if defined(SYS_fstat)
    f.allow(SYS_fstat);
#endif
#if defined(SYS_fstat64)
    f.allow(SYS_fstat64);
#endif
#if defined(SYS_newfstatat)
    f.allow(SYS_newfstatat);
#endif
#if defined(SYS_statx)
    f.allow(SYS_statx);
#endif
#if defined(SYS_mmap)
    f.allow(SYS_mmap);
#endif
#if defined(SYS_mmap2)
    f.allow(SYS_mmap2);
#endif
    f.allow(SYS_mprotect);
    f.allow(SYS_munmap);
    f.allow(SYS_brk);
    f.allow(SYS_futex);
    f.allow(SYS_exit);
    f.allow(SYS_exit_group);
    f.allow_if_arg_in(SYS_seccomp, 0, {SECCOMP_SET_MODE_FILTER});
    f.allow_if_arg_in(SYS_prlimit64, 0, {0});  // the worker's own limits, once the library is in
    return f.program(SECCOMP_RET_TRAP);
}

void copy_identity(exchange::Start& s, const ImageInfo& info) {
    copy_text(s.tag, info.tag, sizeof info.tag);
    copy_text(s.version, info.version, sizeof info.version);
    copy_text(s.release, info.release, sizeof info.release);
    copy_text(s.revision, info.revision, sizeof info.revision);
    copy_text(s.build_date, info.build_date, sizeof info.build_date);
    const ModuleDescriptor* d = info.descriptors ? info.descriptors->entries[0] : nullptr;
    copy_text(s.name, d ? d->name : "", d ? sizeof d->name : 0);
}

[[noreturn]] void report_start(exchange::Start& s, exchange::StartState state, const std::string& message) {
    copy_text(s.message, message.c_str(), message.size());
    s.state = state;
    raw::write(1, &STARTED, 1);
    raw::exit(ExitStatus::OK);
}

void run_chunk(TestHost& host, Exchange& ex) {
    const std::uint32_t count = ex.count < exchange::MAX_CALLS ? ex.count : exchange::MAX_CALLS;
    const bool full = ex.full_check != 0;
    ex.phase = exchange::RUNNING;
    for (std::uint32_t i = 0; i < count; ++i) {
        ex.index = i;
        exchange::Slot& slot = ex.slots[i];
        Operands op;
        static_cast<Call&>(op) = slot.call;
        host.call_raw(op, host.table(), slot.record, full);
        slot.done = 1;
    }
    ex.phase = exchange::PROBING;
    host.probe_writable();
    ex.phase = exchange::WAITING;
}

}  // namespace

void run(const Setup& setup) {
    Exchange& ex = *setup.exchange;
    // A worker made ahead of need (a standby) touches no shared memory until
    // it is given it: a fault of its own setting up is its own.
    static exchange::Fault own_fault;
    fault_record = setup.standby ? &own_fault : &ex.fault;
    phase_of = &ex;
    if (!setup.standby) ex.phase = exchange::STARTING;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != setup.driver) _exit(ExitStatus::HOST_FAILED);
    const int module_fd = setup.module == nullptr ? descriptor_of(setup.path) : -1;
    keep_own_descriptors(setup.requests, setup.replies, module_fd);
    drop_restartable_sequences();
    const bool seccomp_answers = prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;  // not under an emulator
    // No core file, and room for the few descriptors loading a library
    // takes; no file grown (below).
    set_limit(RLIMIT_CORE, 0);
    set_limit(RLIMIT_NOFILE, 8);
    clearenv();
    // Whatever the worker allocates from here on comes from a heap that is
    // already there, and none of it goes back: no call for more memory once
    // the filter holds.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 1 << 20);
    std::free(std::malloc(2 << 20));
    void* alternate = mmap(nullptr, ALTERNATE_STACK_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (alternate == MAP_FAILED) _exit(ExitStatus::HOST_FAILED);
    install_handlers(alternate);

    // What goes into the exchange's start record once the worker has it.
    std::string note, refused;
    bool filtered = false;
    LoadedModule loaded;
    bool no_new_privs = false;
    if (setup.module == nullptr) {
#if !defined(KAV_LINKED_MODULE)
        // A native library: its constructors are module code, held by the
        // loading filter.
        set_limit(RLIMIT_FSIZE, 0);
        prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
        no_new_privs = true;
        std::string error;
        if (install_filter(loading_program(), 0, error) < 0) note = error;
#else
        std::string error;
#endif
        running_module_code = "loading the module";
        if (!open_module(setup.path, loaded, error, setup.options)) {
            for (std::size_t at; setup.name != setup.path && (at = error.find(setup.path)) != std::string::npos;)
                error.replace(at, setup.path.size(), setup.name);
            refused = error.empty() ? "the module cannot be loaded" : error;
        }
        running_module_code = nullptr;
        if (module_fd >= 0) close(module_fd);
    }
    const LoadedModule& module = setup.module ? *setup.module : loaded;

    HostPlacement placement;
    placement.arena = setup.arena;
    placement.call_stack = setup.call_stack;
    placement.log = &ex.log;
    placement.scratch = &ex.scratch;
    auto* host = new TestHost(module, DEFAULT_MISSING, placement);
    // (An emulator writes what it shows of /proc/self/maps to a file.)
    if (!read_mappings()) _exit(ExitStatus::HOST_FAILED);
    if (!no_new_privs) set_limit(RLIMIT_FSIZE, 0);
    // No more data than the worker has (and a little): natively the filter
    // refuses more memory anyway. Under an emulator (which refuses the
    // seccomp requests) the limit would be the emulator's own, and kavhost
    // sets one it can live with instead.
    if (seccomp_answers) {
        rlim_t data = 8 << 20;
        for (std::size_t i = 0; i < mapping_count; ++i) data += mappings[i].end - mappings[i].begin;
        set_limit(RLIMIT_DATA, data);
    }

    // Under an emulator this is the mark after which the emulator's filter
    // (emulator_jail.h) refuses every call from this process.
    if (!no_new_privs) prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    const std::vector<sock_filter> calls_only = filter_program(false);  // made while the heap can grow
    std::string error;
    if (install_filter(filter_program(true), 0, error) < 0) {
        if (note.empty()) note = error;
    } else {
        filtered = true;
    }

    // All that came before is this process's own: a standby waits here
    // until the driver gives it the memory they share, when the last worker
    // has gone.
    if (setup.standby) {
        char activate = 0;
        if (raw::read(0, &activate, 1) != 1 || activate != ACTIVATE) raw::exit(ExitStatus::OK);
        fault_record = &ex.fault;
        ex.phase = exchange::STARTING;
    }
    exchange::Start& s = ex.start;
    s = exchange::Start{};
    s.filtered = filtered ? 1 : 0;
    copy_text(s.filter_note, note.c_str(), note.size());
    if (!refused.empty()) report_start(s, exchange::REFUSED, refused);
    host->lay_out_arena();
    if (!host->start(error)) report_start(s, exchange::FAILED, error);
    copy_identity(s, *host->image_info());
    s.image_base = module.image_base;
    s.image_size = module.image_size;
    for (const AddressRange& r : module.code)
        if (s.code_count < sizeof s.code / sizeof s.code[0]) s.code[s.code_count++] = {r.begin, r.end};

    // Read-only from here on but the stacks: the module's data, the host's
    // records but the call page, and the worker's own memory.
    mprotect(setup.arena, arena::CALL_PAGE, PROT_READ);
    const std::uintptr_t alt = reinterpret_cast<std::uintptr_t>(alternate);
    const std::uintptr_t keep[][2] = {{alt, alt + ALTERNATE_STACK_BYTES}, {host->call_stack_begin(), host->call_stack_end()}};
    for (std::size_t i = 0; i < mapping_count; ++i)
        if (!mappings[i].stack) protect(mappings[i].begin, mappings[i].end, mappings[i].executable, keep, 2);
    if (s.filtered && install_filter(calls_only, 0, error) < 0) s.filtered = 0;

    s.state = exchange::STARTED;
    ex.phase = exchange::WAITING;
    raw::write(1, &STARTED, 1);
    for (;;) {
        char go = 0;
        if (raw::read(0, &go, 1) != 1 || go != GO) raw::exit(ExitStatus::OK);
        run_chunk(*host, ex);
        raw::write(1, &DONE, 1);
    }
}

}  // namespace kav::host::worker
