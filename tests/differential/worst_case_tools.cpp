#include "tests/differential/worst_case_tools.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "host/test_host.h"
#include "reference.h"
#include "tests/differential/check.h"
#include "tests/differential/generators.h"

namespace kav::diff {

namespace {

// The case of a call with the reference's outcome (the control word left
// unrecorded, as the worst-case files keep it).
kav::cases::Case case_of(const Call& in, const kav::ref::Outcome& want, std::uint64_t missing, std::string name) {
    kav::cases::Case c;
    c.call = in;
    c.result_missing = want.result == missing && want.status != 0;
    c.result = c.result_missing ? 0 : want.result;
    c.status = static_cast<std::int32_t>(want.status);
    c.flags_after = want.flags;
    c.name = std::move(name);
    return c;
}

// The K calls per slot nearest a rounding boundary: half of them exact
// ties, half the nearest that are not, each half spread over the operands'
// magnitudes (at most a quarter of it, and at least one, from one sign and
// eight binades of x). Calls that round nothing are left out.
}  // namespace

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
        const Call in = generate(o.seed, index, o.slot);
        double closeness = 0.5;
        reference(in, missing, &closeness);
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
            const Call in = generate(o.seed, f.index, o.slot);
            if (++buckets[in.x >> 55] > per_bucket) continue;  // sign and the exponent's top eight bits
            const kav::ref::Outcome want = reference(in, missing);
            char name[96];
            std::snprintf(name, sizeof name, "%.3g from a midpoint, call %" PRIu64, f.closeness, f.index);
            lines[key.second].push_back(kav::cases::format_case(case_of(in, want, missing, name)));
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
        kav::cases::Case c;
        std::string why;
        const kav::cases::LineKind kind = kav::cases::parse_case(line, c, why, true);
        if (kind != kav::cases::LineKind::Case) {
            if (kind == kav::cases::LineKind::Malformed) {
                std::fprintf(stderr, "kav_diff: cannot read the case: %s: %s\n", why.c_str(), line.c_str());
                status = 1;
            }
            std::printf("%s\n", line.c_str());
            continue;
        }
        kav::cases::Case done = case_of(c.call, reference(c.call, missing), missing, c.name);
        done.control = c.control;  // as the line has it
        std::printf("%s\n", kav::cases::format_case(done).c_str());
    }
    return status;
}

}  // namespace kav::diff
