// The conformance tables and the worst cases kept as data (the case files
// of cases/conformance/ and cases/worst/), run against the reference model:
// the result,
// status and flags byte each case gives the module, and what the reference
// alone reports of a call:
//   - whether it ran a directed rounding step, which is where the x87 model
//     leaves rounding to nearest in force (the case's ControlAfter, where it
//     is recorded);
//   - whether it read the second operand: never in the single-value form;
//     the remainder reads both operands before testing either; rounding to a
//     unit reads the unit only in the two-argument form and only once x is
//     not missing; stored-length truncation reads L only once x is not
//     missing (a case with an unreadable second operand must not read it);
//   - the byte count handed to the host's services: L truncated where
//     stored-length truncation succeeds, none elsewhere.
// Each case also runs with the other bits of its flags byte changed (only
// bit 0 may be set by a call) and, where the function does not consult the
// argument count, under other counts, with the same outcome.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cases/case_file.h"
#include "catalog/functions.h"
#include "numeric/missing.h"
#include "numeric/status.h"
#include "reference.h"

namespace kav::test {

namespace {

using cases::Case;
using cases::ControlAfter;

// The host's standard missing value here: a NaN with a payload no
// arithmetic gives.
constexpr std::uint64_t HOST_MISSING = 0x7FF0'0BAD'C0FF'EE01;

std::string describe(const Case& c, std::int32_t count, std::uint8_t flags) {
    char text[256];
    std::snprintf(text, sizeof text, " [slot %u, x %016llX, y %016llX, count %d, flags %02X]", c.call.slot,
                  static_cast<unsigned long long>(c.call.x), static_cast<unsigned long long>(c.call.y), count, flags);
    return c.label() + text;
}

double value_of(std::uint64_t bits) { return __builtin_bit_cast(double, bits); }

// Whether the function reads its second operand, by the order of its tests.
bool reads_second(const Case& c, std::int32_t count) {
    if (!is_block_slot(c.call.slot)) return false;
    if (c.call.slot == SLOT_MOD) return true;
    if (is_missing(c.call.x)) return false;
    return c.call.slot != SLOT_ROUND || count != 1;
}

// The argument counts that give the same outcome as the case's own: every
// count for the functions that do not consult it, every count but 1 for a
// two-argument rounding.
std::vector<std::int32_t> equivalent_counts(const Case& c) {
    const std::int32_t own = c.call.arg_count;
    if (!is_block_slot(c.call.slot) || c.call.y_unreadable) return {own};
    if (c.call.slot != SLOT_ROUND) return {own, 1, 2, 0, 3, -1};
    if (own != 1) return {own, 2, 0, 3, -1};
    return {own};
}

void check(const Case& c) {
    const std::uint64_t expected = c.result_with(HOST_MISSING);
    // The other bits of the flags byte are carried through unchanged.
    for (std::uint8_t other : {std::uint8_t{0x00}, std::uint8_t{0xA4}, std::uint8_t{0x5A}}) {
        const std::uint8_t flags = c.call.flags ^ other;
        const std::uint8_t flags_after = c.flags_after ^ other;
        for (std::int32_t count : equivalent_counts(c)) {
            SCOPED_TRACE(describe(c, count, flags));
            double closeness;
            Call call = c.call;
            call.arg_count = count;
            call.flags = flags;
            const ref::Outcome out = ref::evaluate(call, HOST_MISSING, &closeness);
            EXPECT_EQ(out.result, expected) << std::hex << "got " << out.result << ", expected " << expected;
            EXPECT_EQ(static_cast<Status>(out.status), c.status);
            EXPECT_EQ(out.flags, flags_after);
            if (c.control != ControlAfter::Unrecorded)
                EXPECT_EQ(out.rounding_step, c.control == ControlAfter::Nearest);
            EXPECT_EQ(out.y_read, reads_second(c, count));
            if (c.call.y_unreadable) EXPECT_FALSE(out.y_read);
            const bool stored = c.call.slot == SLOT_TRUNC_LEN && c.status == RC_OK;
            EXPECT_EQ(out.service_length, stored ? static_cast<int>(std::trunc(value_of(c.call.y))) : 0);
            EXPECT_GE(closeness, 0.0);
            EXPECT_LE(closeness, 0.5);
        }
    }
}

// Every case of a folder of the case data (cases::CONFORMANCE, cases::WORST).
void run(const char* part) {
    std::vector<Case> cases;
    std::string error;
    const std::string folder = std::string(KAV_CASES_DIR) + "/" + part;
    ASSERT_TRUE(cases::read_cases(folder, cases, error)) << error;
    std::printf("%zu cases of %s\n", cases.size(), folder.c_str());
    for (const Case& c : cases) check(c);
}

}  // namespace

TEST(ReferenceConformance, Tables) { run(cases::CONFORMANCE); }
TEST(ReferenceConformance, WorstCases) { run(cases::WORST); }

}  // namespace kav::test
