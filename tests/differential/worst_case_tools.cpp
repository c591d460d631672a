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
        const Input in = generate(o.seed, index, o.slot);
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
            const Input in = generate(o.seed, f.index, o.slot);
            if (++buckets[in.x >> 55] > per_bucket) continue;  // sign and the exponent's top eight bits
            const kav::ref::Outcome want = reference(in, missing);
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
        const kav::ref::Outcome want = reference(in, missing);
        std::printf("%s%s\n", kav::test::format_worst_case(worst_case_of(in, want, missing)).c_str(), comment.c_str());
    }
    return status;
}

}  // namespace kav::diff
