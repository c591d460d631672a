/*
 * Splits a run into blocks of calls, has forked worker processes play them on the vehicles against
 * the reference, and turns the totals into a table and an exit status. run_differential maps the
 * shared counts and only then forks, so that parent and workers see the same memory. Each worker
 * builds its own vehicles and then takes blocks until none are left: it makes the inputs, computes
 * the reference outcomes, runs the vehicles and only then compares and counts. The workers send
 * nothing back but these counts and their exit status, which the parent merges once they have
 * ended.
 */
#include "tests/differential/run.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/test_host.h"
#include "reference.h"
#include "tests/differential/check.h"
#include "tests/differential/generators.h"
#include "tests/differential/vehicles.h"

namespace kav::diff {

namespace {

constexpr std::uint64_t BLOCK_CALLS = 4096;  // calls handed to a worker at a time

// Counts shared by the worker processes (an anonymous shared mapping).
struct SharedCounts {
    // Number of the next block that no worker has taken yet; it goes on rising past the last block
    // as the workers find out that nothing is left.
    std::atomic<std::uint64_t> next_block;
    // Counts the calls that disagreed, including those whose report was held back by the limit.
    std::atomic<std::uint64_t> reports;
    std::atomic<std::uint64_t> calls[SLOTS];
    // The first index is the vehicle's position in Options::vehicles, which is the same in every
    // worker because each builds its vehicles in that order.
    std::atomic<std::uint64_t> mismatches[MAX_VEHICLES][SLOTS];
    std::atomic<std::uint64_t> faults[MAX_VEHICLES][SLOTS];
    std::atomic<std::uint64_t> vehicles_differ[SLOTS];  // results of the vehicles differ from each other
    std::atomic<std::uint64_t> file_differs[SLOTS];     // the reference differs from a worst-case file
};

std::string reproduce_command(const Options& o, std::uint64_t index) {
    if (replaying(o)) return o.worst_cases[index].label();
    std::string text = "kav_diff --seed=" + std::to_string(o.seed) + " --start=" + std::to_string(index) + " --calls=1";
    if (o.slot != 0) text += " --slot=" + std::to_string(o.slot);
    for (const VehicleSpec& v : o.vehicles) text += " --" + v.name;
    return text;
}

// The input depends on the options and the index alone, so it does not matter which worker draws
// the block. When replaying, the index goes straight into worst_cases; that stays in range because
// main refuses --start with case files and sets calls to the number of cases.
Call input_of(const Options& o, std::uint64_t index) {
    return replaying(o) ? o.worst_cases[index].call : generate(o.seed, index, o.slot);
}

// Hands out the calls of the run block by block: false when none are left.
bool next_block(const Options& o, SharedCounts& counts, std::uint64_t& first, std::uint64_t& end) {
    // The atomic increment gives each block to exactly one worker. With 10000 calls there are
    // (10000 + 4095) / 4096 = 3 blocks; the last begins at start + 8192 and is cut to end at start
    // + 10000, which leaves it 1808 calls. With 0 calls the first request already fails.
    std::uint64_t block = counts.next_block.fetch_add(1);
    if (block >= (o.calls + BLOCK_CALLS - 1) / BLOCK_CALLS) return false;
    first = o.start + block * BLOCK_CALLS;
    end = std::min(first + BLOCK_CALLS, o.start + o.calls);
    return true;
}

// `index` is the call's number in the run, `i` its place in the block; `got` is indexed by vehicle
// and then by `i`, while `differs` holds one text per vehicle for this call alone.
void report(const Options& o, SharedCounts& counts, std::uint64_t index, const Call& in,
            const kav::ref::Outcome& want, const std::vector<std::unique_ptr<Vehicle>>& vehicles,
            const std::vector<std::vector<Got>>& got, std::size_t i, const std::vector<std::string>& differs,
            const std::string& file_differs) {
    // fetch_add returns the count before this report, so the limit holds for all workers together,
    // and a limit of 0 prints none. The mismatch itself has been counted by then.
    if (counts.reports.fetch_add(1) >= o.max_reports) return;
    std::string text = "MISMATCH at call " + std::to_string(index) + ", " +
                       kav::diff::describe_call(in, !want.y_read, want);
    if (!file_differs.empty()) text += "  the worst-case file records: " + file_differs + "\n";
    for (std::size_t v = 0; v < vehicles.size(); ++v)
        text += kav::diff::describe_got(vehicles[v]->spec().name, got[v][i], differs[v]);
    text += "  again: " + reproduce_command(o, index) + "\n";
    // The text is built whole and written and flushed at once, because the workers share stdout
    // and piecemeal output would mix their reports.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// What a worst-case line records, against the reference's outcome: empty
// when they agree.
std::string file_disagreement(const kav::cases::Case& w, const kav::ref::Outcome& want, std::uint64_t missing) {
    if (w.result_with(missing) == want.result && static_cast<std::uint32_t>(w.status) == want.status &&
        w.flags_after == want.flags)
        return "";
    return kav::cases::format_case(w);
}

// Body of one worker process; the value returned becomes its exit status: 2 when a vehicle does
// not start, 1 when one cannot finish a block, 0 otherwise. Mismatches do not change it, as the
// parent finds them in the counts.
int run_worker(const Options& o, SharedCounts& counts) {
    std::vector<std::unique_ptr<Vehicle>> vehicles;
    for (const VehicleSpec& spec : o.vehicles) {
        vehicles.push_back(make_vehicle(spec));
        if (!vehicles.back()->start()) return 2;
    }
    install_fault_handlers();
    const std::uint64_t missing = kav::host::DEFAULT_MISSING;

    std::vector<Call> inputs;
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
            // Seeded afresh for each vehicle from the run's seed and the block's first index, so
            // that all vehicles start the block from the same random sequence, whichever worker
            // took it.
            kav::diff::Rng environment(o.seed ^ (first * 0x2545'F491'4F6C'DD1D));
            vehicles[v]->rebind(environment);
            got[v].assign(inputs.size(), Got{});
            // Leaving here skips the counting below, so no call of this block is added to the
            // totals and print_table sees that the run fell short.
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
            // Comparing with the first vehicle is enough to notice a difference, and the break
            // counts a call once however many vehicles differ.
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
    // Pass 0 adds up all the slots for the exit status and prints no row; the later passes handle
    // one slot each. The sum comes before the --slot filter, so it covers the whole run even when
    // a single row is shown.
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
            // One call can add several times here, for instance 2 for a fault that is also a
            // mismatch; only whether the sum is zero matters.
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
    // Catches workers that ended early, whose remaining calls would otherwise pass unnoticed:
    // without this a run with no mismatch among the calls made would look like a success.
    if (calls != o.calls) {
        std::printf("kav_diff: only %" PRIu64 " of %" PRIu64 " calls were made\n", calls, o.calls);
        worst = std::max(worst, calls == 0 ? 2 : 1);
    }
    return worst;
}

}  // namespace

int run_differential(const Options& o) {
    // A driver that dies on a bad call leaves no core file behind.
    struct rlimit no_core {};
    // Has to come before the forks, since child processes inherit the limit.
    setrlimit(RLIMIT_CORE, &no_core);

    std::string names;
    for (const VehicleSpec& v : o.vehicles) names += (names.empty() ? "" : ", ") + v.name + " (" + v.module + ")";
    if (replaying(o)) {
        std::printf("kav_diff: %" PRIu64 " worst cases on %s, %u job%s\n", o.calls, names.c_str(), o.jobs,
                    o.jobs == 1 ? "" : "s");
    } else {
        std::printf("kav_diff: seed %" PRIu64 ", calls %" PRIu64 " from %" PRIu64 ", %s%s, on %s, %u job%s, whole-arena "
                    "check every %" PRIu64 " calls (blocks of calls on a driver)\n",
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
    // Constructed in place to zero the counts before any worker exists. Sharing them between
    // processes relies on the 64-bit atomics being lock-free, as a lock kept outside the mapping
    // would be private to each process.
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
        // The child must end here, or it would carry on with the parent's loop and fork workers of
        // its own.
        if (pid == 0) std::exit(run_worker(o, *counts));
        workers.push_back(pid);
    }
    double last_progress = 0;
    for (std::size_t done = 0; done < workers.size();) {
        int status = 0;
        // Without progress output the wait blocks until a worker ends. With it the call returns 0
        // while all are still running, and the loop polls every 200 ms, so a progress line can
        // come about that much late.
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
            // The larger status wins, so a vehicle that could not start (2) outranks a failed
            // block or a worker killed by a signal (1).
            worst = std::max(worst, WEXITSTATUS(status));
        }
    }
    worst = std::max(worst, print_table(*counts, o, elapsed()));
    std::printf("%s\n", worst == 0 ? "kav_diff: all calls agree with the reference" : "kav_diff: FAILED");
    return worst;
}


}  // namespace kav::diff
