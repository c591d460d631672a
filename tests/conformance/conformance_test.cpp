// Runs the conformance tables against the module under test: each case under
// the host's usual control word, where result, status and flags must match,
// and under two other words, where the control word left behind must be the
// one the case says. Every call must be free of faults (escaped
// floating-point exceptions, registers left on the x87 stack, stray writes).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "frame/function_table.h"
#include "host/test_host.h"
#include "tests/conformance/cases.h"
#include "tests/support/test_module.h"

namespace kav::test {

namespace {

// Other words a host might keep: truncation at 64-bit precision with the
// usual exception masks, and rounding to nearest at 53-bit precision with
// every exception masked.
constexpr std::uint16_t OTHER_WORDS[] = {0x1F72, 0x027F};

std::uint16_t expected_word(ControlAfter control, std::uint16_t before) {
    if (control == ControlAfter::Unchanged) return before;
    return static_cast<std::uint16_t>((before & ~(CW_PRECISION_CONTROL | CW_ROUNDING_CONTROL)) | CW_PRECISION_64 |
                                      CW_ROUND_NEAREST);
}

std::string describe(const Case& c, std::uint16_t cw) {
    char text[256];
    std::snprintf(text, sizeof text, "%s [slot %u, x %016llX, y %016llX, count %d, flags %02X, cw %04X]", c.name,
                  c.slot, static_cast<unsigned long long>(c.x), static_cast<unsigned long long>(c.y), c.arg_count,
                  c.flags, cw);
    return text;
}

class Conformance : public testing::Test {
protected:
    static void SetUpTestSuite() {
        host_ = std::make_unique<host::TestHost>(module_under_test());
        std::string error;
        ASSERT_TRUE(host_->start(error)) << error;
    }
    static void TearDownTestSuite() { host_.reset(); }

    static void run(std::span<const Case> cases) {
        for (const Case& c : cases) {
            host::Operands op{c.slot, c.x, c.y, c.arg_count, c.flags, CW_DEFAULT, c.y_unreadable};
            set_current_call(describe(c, op.cw));
            host::Outcome out = host_->call(op);
            std::uint64_t expected = c.result == MISSING ? host_->missing_value() : c.result;
            EXPECT_EQ(out.result, expected) << describe(c, op.cw) << std::hex << "\n  got " << out.result
                                            << ", expected " << expected;
            EXPECT_EQ(out.status, c.status) << describe(c, op.cw);
            EXPECT_EQ(out.flags, c.flags_after) << describe(c, op.cw);
            EXPECT_EQ(out.control_word, CW_DEFAULT) << describe(c, op.cw);
            EXPECT_EQ(out.fault(), "") << describe(c, op.cw);
            // Only a successful stored-length truncation enters host services.
            bool enters_services = c.slot == SLOT_TRUNC_LEN && c.status == RC_OK;
            EXPECT_EQ(out.services.size(), enters_services ? 2u : 0u) << describe(c, op.cw);
            EXPECT_EQ(out.in_service, enters_services ? 1 : 0) << describe(c, op.cw);

            for (std::uint16_t word : OTHER_WORDS) {
                op.cw = word;
                set_current_call(describe(c, op.cw));
                out = host_->call(op);
                EXPECT_EQ(out.control_word, expected_word(c.control, word)) << describe(c, op.cw);
                EXPECT_EQ(out.fault(), "") << describe(c, op.cw);
            }
        }
    }

    static std::unique_ptr<host::TestHost> host_;
};

std::unique_ptr<host::TestHost> Conformance::host_;

}  // namespace

TEST_F(Conformance, ValueFunctions) { run(value_cases()); }
TEST_F(Conformance, IntegerFunctions) { run(integer_cases()); }
TEST_F(Conformance, Remainder) { run(remainder_cases()); }
TEST_F(Conformance, RoundToUnit) { run(round_cases()); }
TEST_F(Conformance, StoredLengthTruncation) { run(trunc_len_cases()); }

}  // namespace kav::test
