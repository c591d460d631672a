// kav_time: the time per call of every slot of the module, without Google
// Benchmark, for builds that have none (the aarch64 cross build, whose
// figures under an emulator are for information only). The same operands
// and calls as kav_bench (operands.h); each figure is the median of seven
// passes over the whole pool, under the floating-point settings a process
// starts with.
//
//   kav_time [--module=PATH] [--pool=N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/operands.h"
#include "host/module_loader.h"
#include "host/test_host.h"

namespace {

using namespace kav::bench;

constexpr int PASSES = 7;

}  // namespace

int main(int argc, char** argv) {
    std::string path = "linked";
    std::size_t pool = DEFAULT_POOL;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--module=", 9) == 0) {
            path = argv[i] + 9;
        } else if (std::strncmp(argv[i], "--pool=", 7) == 0) {
            pool = std::max<std::size_t>(BATCH, std::strtoull(argv[i] + 7, nullptr, 10) / BATCH * BATCH);
        } else {
            std::fprintf(stderr, "usage: %s [--module=PATH] [--pool=N]\n", argv[0]);
            return 2;
        }
    }
    kav::host::LoadedModule module;
    std::string error;
    if (!kav::host::open_module(path, module, error)) {
        std::fprintf(stderr, "kav_time: cannot load %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    kav::host::TestHost host(module);
    if (!host.start(error)) {
        std::fprintf(stderr, "kav_time: %s\n", error.c_str());
        return 2;
    }
    const std::vector<double> values = make_values(pool);
    const std::vector<double> magnitudes = make_magnitudes(values);
    const std::vector<double> divisors = make_divisors(pool);

    std::printf("pool: %zu operands, batches of %zu, median of %d passes\n", pool, BATCH, PASSES);
    std::printf("%-28s %10s\n", "function", "ns/call");
    std::uint64_t sink = 0;
    std::int32_t status = 0;
    for (const ModuleCall& call : MODULE_CALLS) {
        const std::vector<double>& xs = call.pool == Pool::Magnitudes ? magnitudes : values;
        ArgBlock block(call.count, xs.data(), call.second != nullptr ? call.second : divisors.data());
        std::vector<double> ns;
        for (int pass = 0; pass <= PASSES; ++pass) {  // the first pass warms up
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at < pool; at += BATCH)
                sink += call_batch(*host.table(), call, block, xs.data() + at, divisors.data() + at, status);
            const auto end = std::chrono::steady_clock::now();
            if (pass > 0) ns.push_back(std::chrono::duration<double, std::nano>(end - start).count() / pool);
        }
        std::sort(ns.begin(), ns.end());
        std::printf("%-28s %10.2f\n", call_name(call).c_str(), ns[ns.size() / 2]);
        std::fflush(stdout);
    }
    std::printf("(checksum %016llx, statuses %x)\n", static_cast<unsigned long long>(sink), static_cast<unsigned>(status));
    return 0;
}
