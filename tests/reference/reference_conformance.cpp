// The conformance tables (tests/conformance/) and the worst cases kept as
// data (tests/worst_cases/), run against the reference model: the result,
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

#include "catalog/functions.h"
#include "numeric/missing.h"
#include "reference.h"
#include "tests/conformance/cases.h"
#include "tests/support/worst_cases.h"

namespace kav::test {

namespace {

// The host's standard missing value here: a NaN with a payload no
// arithmetic gives.
constexpr std::uint64_t HOST_MISSING = 0x7FF0'0BAD'C0FF'EE01;

std::string describe(const Case& c, std::int32_t count, std::uint8_t flags) {
    char text[256];
    std::snprintf(text, sizeof text, "%s [slot %u, x %016llX, y %016llX, count %d, flags %02X]", c.name, c.slot,
                  static_cast<unsigned long long>(c.x), static_cast<unsigned long long>(c.y), count, flags);
    return text;
}

double value_of(std::uint64_t bits) { return __builtin_bit_cast(double, bits); }

// Whether the function reads its second operand, by the order of its tests.
bool reads_second(const Case& c, std::int32_t count) {
    if (!is_block_slot(c.slot)) return false;
    if (c.slot == SLOT_MOD) return true;
    if (is_missing(c.x)) return false;
    return c.slot != SLOT_ROUND || count != 1;
}

// The argument counts that give the same outcome as the case's own: every
// count for the functions that do not consult it, every count but 1 for a
// two-argument rounding.
std::vector<std::int32_t> equivalent_counts(const Case& c) {
    std::vector<std::int32_t> counts{c.arg_count};
    if (!is_block_slot(c.slot) || c.y_unreadable) return counts;
    if (c.slot != SLOT_ROUND) return {c.arg_count, 1, 2, 0, 3, -1};
    if (c.arg_count != 1) return {c.arg_count, 2, 0, 3, -1};
    return counts;
}

void check(const Case& c) {
    const std::uint64_t expected = c.result == MISSING ? HOST_MISSING : c.result;
    // The other bits of the flags byte are carried through unchanged.
    for (std::uint8_t other : {std::uint8_t{0x00}, std::uint8_t{0xA4}, std::uint8_t{0x5A}}) {
        const std::uint8_t flags = c.flags ^ other;
        const std::uint8_t flags_after = c.flags_after ^ other;
        for (std::int32_t count : equivalent_counts(c)) {
            SCOPED_TRACE(describe(c, count, flags));
            double closeness;
            const ref::Outcome out =
                ref::evaluate(ref::Call{static_cast<int>(c.slot), c.x, c.y, count, flags}, HOST_MISSING, &closeness);
            EXPECT_EQ(out.result, expected) << std::hex << "got " << out.result << ", expected " << expected;
            EXPECT_EQ(static_cast<Status>(out.status), c.status);
            EXPECT_EQ(out.flags, flags_after);
            if (c.control != ControlAfter::Unrecorded)
                EXPECT_EQ(out.rounding_step, c.control == ControlAfter::Nearest);
            EXPECT_EQ(out.y_read, reads_second(c, count));
            if (c.y_unreadable) EXPECT_FALSE(out.y_read);
            const bool stored = c.slot == SLOT_TRUNC_LEN && c.status == RC_OK;
            EXPECT_EQ(out.service_length, stored ? static_cast<int>(std::trunc(value_of(c.y))) : 0);
            EXPECT_GE(closeness, 0.0);
            EXPECT_LE(closeness, 0.5);
        }
    }
}

void run(std::span<const Case> cases) {
    for (const Case& c : cases) check(c);
}

}  // namespace

TEST(ReferenceConformance, ValueFunctions) { run(value_cases()); }
TEST(ReferenceConformance, IntegerFunctions) { run(integer_cases()); }
TEST(ReferenceConformance, Remainder) { run(remainder_cases()); }
TEST(ReferenceConformance, RoundToUnit) { run(round_cases()); }
TEST(ReferenceConformance, StoredLengthTruncation) { run(trunc_len_cases()); }

TEST(ReferenceConformance, WorstCases) {
    const std::vector<std::string> files = worst_case_files(KAV_WORST_CASES_DIR);
    ASSERT_FALSE(files.empty()) << "no worst-case files in " << KAV_WORST_CASES_DIR;
    for (const std::string& file : files) {
        std::vector<WorstCase> read;
        std::string error;
        ASSERT_TRUE(read_worst_cases(file, read, error)) << error;
        for (const WorstCase& w : read) {
            check({w.where.c_str(), w.slot, w.x, w.y, w.arg_count, w.flags, w.result_missing ? MISSING : w.result,
                   w.status, w.flags_after, ControlAfter::Unrecorded});
        }
    }
}

}  // namespace kav::test
