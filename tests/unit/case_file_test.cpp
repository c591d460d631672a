// The case files' parser and writer (cases/case_file.h): every case of the
// data comes back the same through its own line, and each way a line can be
// wrong is refused with its reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases/case_file.h"
#include "catalog/functions.h"

namespace {

using kav::cases::Case;
using kav::cases::ControlAfter;
using kav::cases::LineKind;

// Compares the operands as bit patterns, so NaN payloads and the sign of zero count. A field added
// to Case must be added here too, or the round trip below stops noticing its loss.
bool same(const Case& a, const Case& b) {
    return a.call.slot == b.call.slot && a.call.x == b.call.x && a.call.y == b.call.y &&
           a.call.arg_count == b.call.arg_count && a.call.flags == b.call.flags && a.call.cw == b.call.cw &&
           a.call.y_unreadable == b.call.y_unreadable && a.result_missing == b.result_missing &&
           a.result == b.result && a.status == b.status && a.flags_after == b.flags_after && a.control == b.control &&
           a.name == b.name;
}

// Goes from file to Case to line to Case, so it tests the writer and the parser against each
// other; the literal lines in the next test pin the format itself.
TEST(CaseFile, EveryCaseReadsBackFromTheLineWrittenForIt) {
    std::size_t read = 0;
    for (const char* part : {kav::cases::CONFORMANCE, kav::cases::WORST}) {
        std::vector<Case> cases;
        std::string error;
        ASSERT_TRUE(kav::cases::read_cases(std::string(KAV_CASES_DIR) + "/" + part, cases, error)) << error;
        for (const Case& c : cases) {
            Case again;
            std::string why;
            const std::string line = kav::cases::format_case(c);
            // Stops at the first line that doesn't parse, since a half-read case has nothing worth
            // comparing; a mere difference is reported and the loop goes on.
            ASSERT_EQ(kav::cases::parse_case(line, again, why), LineKind::Case) << c.label() << ": " << why;
            EXPECT_TRUE(same(c, again)) << c.label() << "\n  " << line;
        }
        read += cases.size();
    }
    // Without this the test would pass on data that holds no cases at all.
    EXPECT_GT(read, 0u);
}

TEST(CaseFile, ALineSaysEverythingACaseHolds) {
    Case c;
    std::string why;
    // Written loosely on purpose: lower-case digits, a bare 0 for Y, a tab before the comment and
    // a trailing carriage return. The format_case check below expects the one normal spelling: 16
    // upper-case digits, padded name, two spaces before the comment.
    ASSERT_EQ(kav::cases::parse_case("round 7ff8000000000000 0 1 5a -> missing 1d801 5A cw=same y=unreadable\t# x missing\r",
                                     c, why),
              LineKind::Case)
        << why;
    EXPECT_EQ(c.call.slot, kav::SLOT_ROUND);
    EXPECT_EQ(c.call.x, 0x7FF8'0000'0000'0000u);
    EXPECT_EQ(c.call.y, 0u);
    EXPECT_EQ(c.call.arg_count, 1);
    EXPECT_EQ(c.call.flags, 0x5A);
    EXPECT_TRUE(c.call.y_unreadable);
    EXPECT_TRUE(c.result_missing);
    // For a missing result the caller's own missing value comes back, whatever its bits.
    EXPECT_EQ(c.result_with(0x7FF0'0BAD'C0FF'EE01), 0x7FF0'0BAD'C0FF'EE01u);
    EXPECT_EQ(c.status, 0x1D801);
    EXPECT_EQ(c.flags_after, 0x5A);
    EXPECT_EQ(c.control, ControlAfter::Unchanged);
    EXPECT_EQ(c.name, "x missing");
    EXPECT_EQ(kav::cases::format_case(c),
              "round     7FF8000000000000 0000000000000000 1 5A -> missing 1D801 5A cw=same y=unreadable  # x missing");

    // 5 mod 3 is 2, with the lowest count an int32 holds. The same Case is parsed into again, so
    // the checks on control, y_unreadable and name fail if anything from the round line above
    // stays behind.
    ASSERT_EQ(kav::cases::parse_case("mod 4014000000000000 4008000000000000 -2147483648 00 -> 4000000000000000 0 00", c, why),
              LineKind::Case);
    EXPECT_EQ(c.call.arg_count, INT32_MIN);
    EXPECT_EQ(c.control, ControlAfter::Unrecorded);
    EXPECT_FALSE(c.call.y_unreadable);
    EXPECT_EQ(c.name, "");
}

TEST(CaseFile, BlankLinesAndCommentsHoldNoCase) {
    for (const char* line : {"", "   \t", "# a comment", "  # indented comment", "\r"}) {
        Case c;
        std::string why;
        EXPECT_EQ(kav::cases::parse_case(line, c, why), LineKind::Blank) << line;
    }
}

TEST(CaseFile, ALineThatDoesNotReadSaysWhy) {
    // Numeric entries sit just past a limit: 17 hex digits for X, 2147483648 as one above the
    // largest int32, 100 for a one-byte flags field, 100000000 as a 33-bit status. A line with
    // four words gives a different reason from one with five and no outcome.
    const struct {
        const char* line;
        const char* why;
    } BAD[] = {
        {"rnd 0 0 2 00 -> 0 0 00", "no function rnd"},
        {"round1 0 0 1 00 -> 0 0 00", "no function round1"},  // round with count 1
        {"abs 0 0 2", "fewer than five words"},
        {"abs 10000000000000000 0 2 00 -> 0 0 00", "X is not"},
        {"abs 0 0x1 2 00 -> 0 0 00", "Y is not"},
        {"abs 0 0 2147483648 00 -> 0 0 00", "COUNT is not"},
        {"abs 0 0 two 00 -> 0 0 00", "COUNT is not"},
        {"abs 0 0 2 100 -> 0 0 00", "FLAGS is not"},
        {"abs 0 0 2 00", "no outcome"},
        {"abs 0 0 2 00 => 0 0 00", "no outcome"},
        {"abs 0 0 2 00 -> 0 0", "no outcome"},
        {"abs 0 0 2 00 -> lost 0 00", "RESULT is neither"},
        {"abs 0 0 2 00 -> 0 100000000 00", "STATUS is not"},
        {"abs 0 0 2 00 -> 0 0 0G", "FLAGS_AFTER is not"},
        {"abs 0 0 2 00 -> 0 0 00 cw=up", "unknown or repeated word cw=up"},
        {"abs 0 0 2 00 -> 0 0 00 cw=same cw=nearest", "unknown or repeated word cw=nearest"},
        {"abs 0 0 2 00 -> 0 0 00 y=unreadable y=unreadable", "unknown or repeated word y=unreadable"},
    };
    for (const auto& b : BAD) {
        Case c;
        std::string why;
        EXPECT_EQ(kav::cases::parse_case(b.line, c, why), LineKind::Malformed) << b.line;
        // Looks for the reason as a part of the message, so the parser may add detail around it.
        EXPECT_NE(why.find(b.why), std::string::npos) << b.line << ": " << why;
    }
}

TEST(CaseFile, InputsOnlyStopAfterTheFlags) {
    Case c;
    std::string why;
    // The final true asks for inputs only; the comment still becomes the name. Without that
    // argument the same inputs are refused, as the last check shows.
    EXPECT_EQ(kav::cases::parse_case("sqrt 4000000000000000 0 2 00  # sqrt of 2", c, why, true), LineKind::Case);
    EXPECT_EQ(c.call.slot, kav::SLOT_SQRT);
    EXPECT_EQ(c.name, "sqrt of 2");
    EXPECT_EQ(kav::cases::parse_case("sqrt 4000000000000000 0 2 00", c, why), LineKind::Malformed);
}

TEST(CaseFile, AFileOrFolderThatDoesNotReadNamesTheLine) {
    std::vector<Case> cases;
    std::string error;
    EXPECT_FALSE(kav::cases::read_cases(std::string(KAV_CASES_DIR) + "/no such folder", cases, error));
    EXPECT_NE(error.find("no case files"), std::string::npos) << error;
    const std::string path = testing::TempDir() + "case_file_test.cases";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The faulty line is the fourth, after a comment, a good case and a blank line, so the
    // expected number holds only if lines without a case are counted too.
    std::fputs("# a comment\nabs 0 0 2 00 -> 0 0 00\n\nabs 0 0 2 00 -> 0 0\n", f);
    std::fclose(f);
    EXPECT_FALSE(kav::cases::read_cases(path, cases, error));
    // Compares the whole message; error still held the folder's message, so this also shows that
    // it is replaced and not appended to.
    EXPECT_EQ(error, path + ":4: cannot read the case: no outcome: -> RESULT STATUS FLAGS_AFTER");
    // Reached even when the checks above fail, because EXPECT doesn't leave the test.
    std::remove(path.c_str());
}

}  // namespace
