// Runs the conformance tables and the worst cases (the case files of
// cases/, from --cases=DIR) against the module under test: each case in the
// host's usual floating-point environment, where result, status and flags
// must match, and in three others, where the state a call leaves must be
// what its model allows. Every call must be free of faults (escaped
// floating-point exceptions on any unit, registers left on the x87 stack,
// MXCSR or FPCR changed, stray writes).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cases/case_file.h"
#include "frame/function_table.h"
#include "host/test_host.h"
#include "numeric/status.h"
#include "tests/support/test_module.h"

namespace kav::test {

namespace {

using cases::Case;
using cases::ControlAfter;

// Other environments a host might keep: truncation at 64-bit precision with
// the usual exception masks; rounding to nearest at 53-bit precision with
// every exception masked; the usual x87 word with the other unit rounding
// toward zero and flushing subnormals to zero. Where there is no x87 only
// the last one means anything.
struct Environment {
    std::uint16_t cw;
    std::uint32_t fp_control;
};
constexpr Environment OTHER_ENVIRONMENTS[] = {
    {0x1F72, host::DEFAULT_FP_CONTROL},
    {0x027F, host::DEFAULT_FP_CONTROL},
    {CW_DEFAULT, host::OTHER_FP_CONTROL},
};

bool meaningful(Environment e) {
    if (!host::HAS_X87 && e.cw != CW_DEFAULT) return false;
    return e.cw != CW_DEFAULT || e.fp_control != host::DEFAULT_FP_CONTROL;
}

// The x87 control word a call may leave, by its model and what the case
// says of the x87 model.
std::uint16_t expected_word(ControlAfter control, std::uint16_t before) {
    return control_word_after(model_under_test(), control == ControlAfter::Nearest, before);
}

// Whether the results must not change in this environment: always for the
// soft model; for the x87 model only where its own word is the usual one.
bool results_hold(Environment e) { return model_under_test() == Model::Soft || e.cw == CW_DEFAULT; }

std::string describe(const Case& c, Environment e) {
    char text[256];
    std::snprintf(text, sizeof text, " [slot %u, x %016llX, y %016llX, count %d, flags %02X, cw %04X, fp %08X]",
                  c.call.slot, static_cast<unsigned long long>(c.call.x), static_cast<unsigned long long>(c.call.y),
                  c.call.arg_count, c.call.flags, e.cw, e.fp_control);
    return c.label() + text;
}

// The cases of a folder of the case data (cases::CONFORMANCE, cases::WORST).
std::vector<Case> read(const char* part) {
    std::vector<Case> cases;
    std::string error;
    const std::string folder = cases_directory() + "/" + part;
    EXPECT_TRUE(cases::read_cases(folder, cases, error)) << error;
    std::printf("%zu cases of %s\n", cases.size(), folder.c_str());
    return cases;
}

class Conformance : public testing::Test {
protected:
    static void SetUpTestSuite() {
        host_ = std::make_unique<host::TestHost>(module_under_test());
        std::string error;
        ASSERT_TRUE(host_->start(error)) << error;
    }
    static void TearDownTestSuite() { host_.reset(); }

    static void run(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            host::Operands op{c.call};
            const Environment usual{CW_DEFAULT, host::DEFAULT_FP_CONTROL};
            set_current_call(describe(c, usual));
            host::Outcome out = host_->call(op);
            check_results(c, out, describe(c, usual));
            EXPECT_EQ(out.control_word, CW_DEFAULT) << describe(c, usual);
            EXPECT_EQ(out.fault(), "") << describe(c, usual);
            // Only a successful stored-length truncation enters host services.
            bool enters_services = c.call.slot == SLOT_TRUNC_LEN && c.status == RC_OK;
            EXPECT_EQ(out.services.size(), enters_services ? 2u : 0u) << describe(c, usual);
            EXPECT_EQ(out.in_service, enters_services ? 1 : 0) << describe(c, usual);

            for (Environment e : OTHER_ENVIRONMENTS) {
                if (!meaningful(e)) continue;
                op.cw = e.cw;
                op.fp_control = e.fp_control;
                set_current_call(describe(c, e));
                out = host_->call(op);
                if (c.control == ControlAfter::Unrecorded) {
                    EXPECT_TRUE(out.control_word == expected_word(ControlAfter::Unchanged, e.cw) ||
                                out.control_word == expected_word(ControlAfter::Nearest, e.cw))
                        << describe(c, e) << std::hex << ": control word " << out.control_word;
                } else {
                    EXPECT_EQ(out.control_word, expected_word(c.control, e.cw)) << describe(c, e);
                }
                EXPECT_EQ(out.fault(), "") << describe(c, e);
                if (results_hold(e)) check_results(c, out, describe(c, e));
            }
        }
    }

    static void check_results(const Case& c, const host::Outcome& out, const std::string& where) {
        std::uint64_t expected = c.result_with(host_->missing_value());
        EXPECT_EQ(out.result, expected) << where << std::hex << "\n  got " << out.result << ", expected " << expected;
        EXPECT_EQ(out.status, c.status) << where;
        EXPECT_EQ(out.flags, c.flags_after) << where;
    }

    static std::unique_ptr<host::TestHost> host_;
};

std::unique_ptr<host::TestHost> Conformance::host_;

}  // namespace

TEST_F(Conformance, Tables) { run(read(cases::CONFORMANCE)); }

// The worst cases kept as data, through the same checks.
TEST_F(Conformance, WorstCases) { run(read(cases::WORST)); }

// The host's division-flaw word is copied when the module is bound and
// changes no result: every table and every worst case gives the same result,
// status and flags with it set as with it clear, and the ones its table
// expects. The reciprocal of a divisor that the flawed division got wrong
// goes with them.
TEST_F(Conformance, DivisionFlawChangesNoResult) {
    std::vector<Case> cases = read(cases::CONFORMANCE);
    const std::vector<Case> worst = read(cases::WORST);
    cases.insert(cases.end(), worst.begin(), worst.end());
    constexpr std::uint64_t FLAWED_DIVISOR = 0x3ED3'8CF7'B3B0'DE40;  // 0x1.38cf7b3b0de4p-18
    const std::size_t tabled = cases.size();
    Case flawed_divisor;
    flawed_divisor.call.slot = SLOT_RECIP;
    flawed_divisor.call.x = FLAWED_DIVISOR;
    flawed_divisor.name = "recip of a divisor the flawed division got wrong";
    cases.push_back(flawed_divisor);

    const Environment usual{CW_DEFAULT, host::DEFAULT_FP_CONTROL};
    auto run_all = [&](std::uint32_t division_flaw) {
        host_->set_environment(division_flaw, 0);
        host_->bind();
        std::vector<host::Outcome> outcomes;
        for (const Case& c : cases) {
            host::Operands op{c.call};
            set_current_call(describe(c, usual) + (division_flaw != 0 ? " (division flaw set)" : ""));
            outcomes.push_back(host_->call(op));
        }
        return outcomes;
    };
    const std::vector<host::Outcome> flawed = run_all(1);
    const std::vector<host::Outcome> sound = run_all(0);  // and the host's usual word again
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string where = describe(cases[i], usual);
        EXPECT_EQ(flawed[i].result, sound[i].result) << where;
        EXPECT_EQ(flawed[i].status, sound[i].status) << where;
        EXPECT_EQ(flawed[i].flags, sound[i].flags) << where;
        EXPECT_EQ(flawed[i].fault(), "") << where << " (division flaw set)";
        if (i < tabled) check_results(cases[i], flawed[i], where + " (division flaw set)");
    }
}

}  // namespace kav::test
