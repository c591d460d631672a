// Runs the conformance tables against the module under test: each case in
// the host's usual floating-point environment, where result, status and
// flags must match, and in three others, where the state a call leaves must
// be what its model allows. Every call must be free of faults (escaped
// floating-point exceptions on any unit, registers left on the x87 stack,
// MXCSR or FPCR changed, stray writes).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "frame/function_table.h"
#include "host/test_host.h"
#include "tests/conformance/cases.h"
#include "tests/support/test_module.h"
#include "tests/support/worst_cases.h"

namespace kav::test {

namespace {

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
    std::snprintf(text, sizeof text, "%s [slot %u, x %016llX, y %016llX, count %d, flags %02X, cw %04X, fp %08X]",
                  c.name, c.slot, static_cast<unsigned long long>(c.x), static_cast<unsigned long long>(c.y),
                  c.arg_count, c.flags, e.cw, e.fp_control);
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
            const Environment usual{CW_DEFAULT, host::DEFAULT_FP_CONTROL};
            set_current_call(describe(c, usual));
            host::Outcome out = host_->call(op);
            check_results(c, out, describe(c, usual));
            EXPECT_EQ(out.control_word, CW_DEFAULT) << describe(c, usual);
            EXPECT_EQ(out.fault(), "") << describe(c, usual);
            // Only a successful stored-length truncation enters host services.
            bool enters_services = c.slot == SLOT_TRUNC_LEN && c.status == RC_OK;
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
        std::uint64_t expected = c.result == MISSING ? host_->missing_value() : c.result;
        EXPECT_EQ(out.result, expected) << where << std::hex << "\n  got " << out.result << ", expected " << expected;
        EXPECT_EQ(out.status, c.status) << where;
        EXPECT_EQ(out.flags, c.flags_after) << where;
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

// The worst cases kept as data (tests/worst_cases/), through the same checks.
TEST_F(Conformance, WorstCases) {
    const std::vector<std::string> files = worst_case_files(worst_cases_directory());
    ASSERT_FALSE(files.empty()) << "no worst-case files in " << worst_cases_directory();
    for (const std::string& file : files) {
        std::vector<WorstCase> read;
        std::string error;
        ASSERT_TRUE(read_worst_cases(file, read, error)) << error;
        std::vector<Case> cases;
        for (const WorstCase& w : read) {
            cases.push_back({w.where.c_str(), w.slot, w.x, w.y, w.arg_count, w.flags, w.result_missing ? MISSING : w.result,
                             w.status, w.flags_after, ControlAfter::Unrecorded});
        }
        run(cases);
    }
}

// The host's division-flaw word is copied when the module is bound and
// changes no result: every table and every worst case gives the same result,
// status and flags with it set as with it clear, and the ones its table
// expects. The reciprocal of a divisor that the flawed division got wrong
// goes with them.
TEST_F(Conformance, DivisionFlawChangesNoResult) {
    std::vector<Case> cases;
    for (std::span<const Case> table : {value_cases(), integer_cases(), remainder_cases(), round_cases(),
                                        trunc_len_cases()})
        cases.insert(cases.end(), table.begin(), table.end());
    std::vector<WorstCase> worst;
    for (const std::string& file : worst_case_files(worst_cases_directory())) {
        std::string error;
        ASSERT_TRUE(read_worst_cases(file, worst, error)) << error;
    }
    for (const WorstCase& w : worst) {
        cases.push_back({w.where.c_str(), w.slot, w.x, w.y, w.arg_count, w.flags, w.result_missing ? MISSING : w.result,
                         w.status, w.flags_after, ControlAfter::Unrecorded});
    }
    constexpr std::uint64_t FLAWED_DIVISOR = 0x3ED3'8CF7'B3B0'DE40;  // 0x1.38cf7b3b0de4p-18
    const std::size_t tabled = cases.size();
    cases.push_back({"recip of a divisor the flawed division got wrong", SLOT_RECIP, FLAWED_DIVISOR});

    const Environment usual{CW_DEFAULT, host::DEFAULT_FP_CONTROL};
    auto run_all = [&](std::uint32_t division_flaw) {
        host_->set_environment(division_flaw, 0);
        host_->bind();
        std::vector<host::Outcome> outcomes;
        for (const Case& c : cases) {
            host::Operands op{c.slot, c.x, c.y, c.arg_count, c.flags, CW_DEFAULT, c.y_unreadable};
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
