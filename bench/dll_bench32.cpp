// Per-call speed of kavwumod.dll itself, in a static 32-bit host.
//
// Loads each DLL named on the command line with the project's PE loader,
// binds it through mcn_main, builds the function table through the
// descriptor, and times every slot per call against the 32-bit C library's
// nearest function, and against num_abs, which does next to nothing and so
// shows the cost of a call. Each module function is timed twice, the caller
// writing every double argument
//   - with one 8-byte store (what a compiler emits for a double held on the
//     x87 or in an SSE register), and
//   - with two 4-byte stores (what it emits for a double it only copies, or
//     took apart as two words).
// A processor forwards a store to a later load only when the load lies
// within one store, so with 4-byte stores a callee that loads the double in
// one piece waits for both stores to reach the cache: the two figures show
// what each calling style costs.
//
// The argument stores and the call are written in assembly, so that the
// compiler cannot choose the store width itself. The C library's functions
// are called through pointers the compiler cannot see through.
//
// With several --dll options the DLLs are measured in turn, in rounds
// (A, B, A, B, ...), so that a slow spell of a shared machine falls on
// all of them alike; each figure is the median over the rounds.
//
//   kav_dll_bench [--dll=PATH]... [--pool=N] [--rounds=N]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/operands.h"
#include "bench/partners.h"
#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "host/module_loader.h"
#include "host/test_host.h"
#include "numeric/arch/x87/control_words.h"

#if !defined(__i386__)
#error "the DLL benchmark is a 32-bit program"
#endif

#ifndef KAV_BENCH_DEFAULT_DLL
#define KAV_BENCH_DEFAULT_DLL "kavwumod.dll"
#endif

namespace {

using Layout = kav::HostLayout32;
using CodeAddress = const void*;
using namespace kav::bench;

std::size_t pool_size = 1u << 18;
unsigned rounds = 5;

// --- Calls with a chosen argument store ----------------------------------

enum class Store { Wide, Halves };  // one 8-byte store, or two 4-byte stores

// f(x, &r) for every x, the argument written as `store` says. Returns the
// OR of the statuses; *sink collects the result bits.
template <Store store>
std::int32_t call_values(CodeAddress f, const double* xs, std::size_t n, std::uint32_t* sink) {
    std::int32_t statuses = 0;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double r;
        std::int32_t status;
        if constexpr (store == Store::Wide) {
            asm volatile(
                "subl $12, %%esp\n\t"
                "fildq (%[x])\n\t"
                "fistpq (%%esp)\n\t"
                "movl %[r], 8(%%esp)\n\t"
                "call *%[f]\n\t"
                "addl $12, %%esp"
                : "=a"(status)
                : [x] "b"(xs + i), [r] "S"(&r), [f] "D"(f)
                : "ecx", "edx", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
        } else {
            asm volatile(
                "subl $12, %%esp\n\t"
                "movl (%[x]), %%eax\n\t"
                "movl %%eax, (%%esp)\n\t"
                "movl 4(%[x]), %%eax\n\t"
                "movl %%eax, 4(%%esp)\n\t"
                "movl %[r], 8(%%esp)\n\t"
                "call *%[f]\n\t"
                "addl $12, %%esp"
                : "=a"(status)
                : [x] "b"(xs + i), [r] "S"(&r), [f] "D"(f)
                : "ecx", "edx", "memory", "cc", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
        }
        statuses |= status;
        std::uint32_t words[2];
        std::memcpy(words, &r, sizeof words);
        bits ^= words[0] ^ words[1];
    }
    *sink ^= bits;
    return statuses;
}

// The multi-argument form, as a host walking a column calls it: the block
// points at one operand cell (and for per-value second operands a second
// cell) that the caller fills before each call.
struct Block {
    alignas(16) unsigned char bytes[64] = {};
    alignas(8) double first = 0;
    alignas(8) double second = 0;

    Block(std::int32_t count, double second_value) : second(second_value) {
        std::memcpy(bytes + Layout::block_arg_count, &count, sizeof count);
        put(Layout::block_first_arg, &first);
        put(Layout::block_second_arg, &second);
    }
    void put(std::size_t offset, const double* p) { std::memcpy(bytes + offset, &p, sizeof p); }
};

// Copies *from to *to with one 8-byte store or two 4-byte stores.
template <Store store>
inline void write_operand(double* to, const double* from) {
    if constexpr (store == Store::Wide) {
        asm volatile("fildq %1\n\tfistpq %0" : "=m"(*to) : "m"(*from) : "st(7)");
    } else {
        asm volatile("movl %2, %%eax\n\tmovl %%eax, %0\n\tmovl %3, %%eax\n\tmovl %%eax, %1"
                     : "=m"(reinterpret_cast<std::uint32_t*>(to)[0]), "=m"(reinterpret_cast<std::uint32_t*>(to)[1])
                     : "m"(reinterpret_cast<const std::uint32_t*>(from)[0]),
                       "m"(reinterpret_cast<const std::uint32_t*>(from)[1])
                     : "eax");
    }
}

template <Store store>
std::int32_t call_blocks(CodeAddress f, Block& block, const double* xs, const double* ys, std::size_t n,
                         std::uint32_t* sink) {
    auto fn = reinterpret_cast<std::int32_t (*)(void*, double*)>(const_cast<void*>(f));
    std::int32_t statuses = 0;
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        write_operand<store>(&block.first, xs + i);
        if (ys != nullptr) write_operand<store>(&block.second, ys + i);
        double r;
        statuses |= fn(block.bytes, &r);
        std::uint32_t words[2];
        std::memcpy(words, &r, sizeof words);
        bits ^= words[0] ^ words[1];
    }
    *sink ^= bits;
    return statuses;
}

// --- The C library's partners (bench/partners.h) --------------------------

double call_libm1(Libm1 volatile* pointer, const double* xs, std::size_t n) {
    Libm1 f = *pointer;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += f(xs[i]);
    return sum;
}

double call_libm2(Libm2 volatile* pointer, const double* xs, const double* ys, double y, std::size_t n) {
    Libm2 f = *pointer;
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += f(xs[i], ys != nullptr ? ys[i] : y);
    return sum;
}

// --- Timing ----------------------------------------------------------------

double now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Nanoseconds per call of `pass`, which makes `calls` calls: the best of a
// few passes, after one pass that warms caches and predictors.
template <class Pass>
double per_call(std::size_t calls, Pass pass) {
    pass();
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        double t0 = now_ns();
        pass();
        best = std::min(best, now_ns() - t0);
    }
    return best / static_cast<double>(calls);
}

struct Operands {
    std::vector<double> values = kav::bench::make_values(pool_size);
    std::vector<double> magnitudes = kav::bench::make_magnitudes(values);
    std::vector<double> divisors = kav::bench::make_divisors(pool_size);
};

// The report has a row for each module call of operands.h: the function in
// both calling styles, and its partner.
constexpr std::size_t ROW_COUNT = sizeof MODULE_CALLS / sizeof MODULE_CALLS[0];

struct Figures {
    double wide = 0, halves = 0, partner = 0;
};

// Times every row on one loaded DLL.
bool measure(const std::string& path, const Operands& ops, std::vector<Figures>& out, std::uint32_t* sink) {
    kav::host::LoadedModule module;
    std::string error;
    if (!kav::host::open_module(path, module, error)) {
        std::fprintf(stderr, "kav_dll_bench: cannot load %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    bool ok = true;
    {
        kav::host::TestHost host(module);
        if (!host.start(error)) {
            std::fprintf(stderr, "kav_dll_bench: %s: %s\n", path.c_str(), error.c_str());
            ok = false;
        } else {
            std::uint16_t saved;
            asm volatile("fnstcw %0" : "=m"(saved));
            std::uint16_t word = kav::CW_DEFAULT;
            asm volatile("fnclex\n\tfldcw %0" : : "m"(word));
            const std::size_t n = pool_size;
            double fsum = 0;
            out.resize(ROW_COUNT);
            for (std::size_t k = 0; k < ROW_COUNT; ++k) {
                const ModuleCall& call = MODULE_CALLS[k];
                CodeAddress f = host.slot_address(call.slot);
                const double* xs = call.pool == Pool::Magnitudes ? ops.magnitudes.data() : ops.values.data();
                // The second operand: the same for every call, or a divisor per call.
                const double* ys = call.second == nullptr ? ops.divisors.data() : nullptr;
                const double y = call.second != nullptr ? *call.second : 0.0;
                Figures& fig = out[k];
                if (!kav::is_block_slot(call.slot)) {
                    fig.wide = per_call(n, [&] { call_values<Store::Wide>(f, xs, n, sink); });
                    fig.halves = per_call(n, [&] { call_values<Store::Halves>(f, xs, n, sink); });
                } else {
                    Block block(call.count, y);
                    fig.wide = per_call(n, [&] { call_blocks<Store::Wide>(f, block, xs, ys, n, sink); });
                    fig.halves = per_call(n, [&] { call_blocks<Store::Halves>(f, block, xs, ys, n, sink); });
                }
                if (call.partner.one != nullptr) {
                    fig.partner = per_call(n, [&] { fsum += call_libm1(call.partner.one, xs, n); });
                } else {
                    fig.partner = per_call(n, [&] { fsum += call_libm2(call.partner.two, xs, ys, y, n); });
                }
            }
            asm volatile("fnclex\n\tfldcw %0" : : "m"(saved));
            std::uint32_t words[2];
            std::memcpy(words, &fsum, sizeof words);
            *sink ^= words[0] ^ words[1];
        }
    }
    kav::host::close_module(module);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void usage(std::FILE* to) { std::fprintf(to, "usage: kav_dll_bench [--dll=PATH]... [--pool=N] [--rounds=N]\n"); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> dlls;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        char* end = nullptr;
        if (std::strcmp(a, "--help") == 0) {
            usage(stdout);
            return 0;
        } else if (std::strncmp(a, "--dll=", 6) == 0 && a[6] != '\0') {
            dlls.emplace_back(a + 6);
        } else if (std::strncmp(a, "--pool=", 7) == 0) {
            unsigned long n = std::strtoul(a + 7, &end, 10);
            if (end == a + 7 || *end != '\0' || n < 1024 || n > (1u << 24)) {
                std::fprintf(stderr, "kav_dll_bench: --pool takes a count from 1024 to 16777216\n");
                return 2;
            }
            pool_size = n;
        } else if (std::strncmp(a, "--rounds=", 9) == 0) {
            unsigned long n = std::strtoul(a + 9, &end, 10);
            if (end == a + 9 || *end != '\0' || n < 1 || n > 1000) {
                std::fprintf(stderr, "kav_dll_bench: --rounds takes a count from 1 to 1000\n");
                return 2;
            }
            rounds = static_cast<unsigned>(n);
        } else {
            usage(stderr);
            return 2;
        }
    }
    if (dlls.empty()) dlls.emplace_back(KAV_BENCH_DEFAULT_DLL);

    const Operands ops;
    // samples[d][k]: the figures of row k on DLL d, one per round.
    std::vector<std::vector<std::vector<Figures>>> samples(dlls.size(), std::vector<std::vector<Figures>>(ROW_COUNT));
    std::uint32_t sink = 0;
    for (unsigned r = 0; r < rounds; ++r) {
        for (std::size_t d = 0; d < dlls.size(); ++d) {
            std::vector<Figures> figures;
            if (!measure(dlls[d], ops, figures, &sink)) return 1;
            for (std::size_t k = 0; k < ROW_COUNT; ++k) samples[d][k].push_back(figures[k]);
        }
    }

    std::printf("pool: %zu operands, %u rounds, median ns per call (checksum %08X)\n", pool_size, rounds, sink);
    for (std::size_t d = 0; d < dlls.size(); ++d) {
        std::vector<Figures> med(ROW_COUNT);
        for (std::size_t k = 0; k < ROW_COUNT; ++k) {
            std::vector<double> w, h, p;
            for (const Figures& f : samples[d][k]) {
                w.push_back(f.wide);
                h.push_back(f.halves);
                p.push_back(f.partner);
            }
            med[k] = {median(w), median(h), median(p)};
        }
        double abs_wide = 0;
        for (std::size_t k = 0; k < ROW_COUNT; ++k)
            if (MODULE_CALLS[k].slot == kav::SLOT_ABS) abs_wide = med[k].wide;
        std::printf("\n%s\n", dlls[d].c_str());
        std::printf("%-13s %9s %9s  %-13s %9s %9s %9s\n", "function", "8-byte", "4-byte", "partner", "partner",
                    "/partner", "/num_abs");
        for (std::size_t k = 0; k < ROW_COUNT; ++k) {
            const Figures& f = med[k];
            std::printf("%-13s %9.2f %9.2f  %-13s %9.2f %9.2f %9.2f\n", function_of(MODULE_CALLS[k]).c_str(), f.wide,
                        f.halves, MODULE_CALLS[k].partner.name, f.partner, f.wide / f.partner, f.wide / abs_wide);
        }
    }
    return 0;
}
