// One-off: the conformance tables (tests/conformance/*_cases.cpp) and the
// worst-case files (tests/worst_cases/*.wc) written as case files, and the
// case files read back and compared with them field by field.
//
//   convert print TABLE          the table's cases, one line each
//   convert print-worst FILE     a worst-case file's cases, one line each
//   convert check DIR            DIR/conformance/TABLE.cases and DIR/worst/*.cases against the originals
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "cases/case_file.h"
#include "tests/conformance/cases.h"
#include "tests/support/worst_cases.h"

namespace {

using kav::cases::Case;
using kav::cases::ControlAfter;

// The name serves twice: as the argument that print matches and as the stem of the file that check
// opens under conformance/.
struct Table {
    const char* name;
    std::span<const kav::test::Case> (*cases)();
};
const Table TABLES[] = {{"value", kav::test::value_cases},
                        {"integer", kav::test::integer_cases},
                        {"remainder", kav::test::remainder_cases},
                        {"round", kav::test::round_cases},
                        {"trunc_len", kav::test::trunc_len_cases}};

// Leaves `where` and the call's control word at their defaults, since the table's case supplies
// neither here. Both overloads build the expected side that check() hands to same().
Case of(const kav::test::Case& t) {
    Case c;
    c.call.slot = t.slot;
    c.call.x = t.x;
    c.call.y = t.y;
    c.call.arg_count = t.arg_count;
    c.call.flags = t.flags;
    c.call.y_unreadable = t.y_unreadable;
    c.result_missing = t.result == kav::test::MISSING;
    // The result is 0 beside the missing flag because same() compares `result` even when
    // `result_missing` is set; the table's marker value must not reach that comparison.
    c.result = c.result_missing ? 0 : t.result;
    c.status = t.status;
    c.flags_after = t.flags_after;
    // The two enumerations are matched by name, not by a cast, so their numeric values may differ;
    // whatever is neither Unchanged nor Nearest becomes Unrecorded.
    c.control = t.control == kav::test::ControlAfter::Unchanged ? ControlAfter::Unchanged
                : t.control == kav::test::ControlAfter::Nearest ? ControlAfter::Nearest
                                                                : ControlAfter::Unrecorded;
    c.name = t.name;
    return c;
}

// `control` stays Unrecorded and `y_unreadable` keeps its default, as nothing is taken from the
// worst case for them. The name comes from the caller, which finds it in the file's comments.
Case of(const kav::test::WorstCase& w, const std::string& name) {
    Case c;
    c.call.slot = w.slot;
    c.call.x = w.x;
    c.call.y = w.y;
    c.call.arg_count = w.arg_count;
    c.call.flags = w.flags;
    c.result_missing = w.result_missing;
    c.result = w.result_missing ? 0 : w.result;
    c.status = w.status;
    c.flags_after = w.flags_after;
    c.name = name;
    return c;
}

// `where` is left out on purpose: the two sides come from different files, so it would differ for
// equal cases. A field added to Case has to be added here too, or check() will not notice a
// difference in it.
bool same(const Case& a, const Case& b) {
    return a.call.slot == b.call.slot && a.call.x == b.call.x && a.call.y == b.call.y &&
           a.call.arg_count == b.call.arg_count && a.call.flags == b.call.flags && a.call.cw == b.call.cw &&
           a.call.y_unreadable == b.call.y_unreadable && a.result_missing == b.result_missing &&
           a.result == b.result && a.status == b.status && a.flags_after == b.flags_after && a.control == b.control &&
           a.name == b.name;
}

// The comment of each line of a worst-case file (the text after '#'), by line number.
std::vector<std::string> comments(const std::string& path) {
    std::vector<std::string> out{""};
    FILE* f = std::fopen(path.c_str(), "r");
    char line[1024];
    while (f && std::fgets(line, sizeof line, f)) {
        std::string s = line;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        // Only the first '#' splits the line, so a later one stays in the text: "1 2 #  a #b"
        // gives "a #b".
        const std::size_t hash = s.find('#');
        std::string c = hash == std::string::npos ? "" : s.substr(hash + 1);
        while (!c.empty() && c.front() == ' ') c.erase(0, 1);
        // Lines without a comment add an empty entry too; skipping them would shift the index of
        // each line after them.
        out.push_back(c);
    }
    if (f) std::fclose(f);
    return out;
}

// Goes through the file twice, once for the cases and once for the comments, and joins the two by
// line number. A file that does not read ends the program with status 1, so callers get no error
// to handle.
std::vector<Case> worst_as_cases(const std::string& path) {
    std::vector<kav::test::WorstCase> read;
    std::string error;
    if (!kav::test::read_worst_cases(path, read, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    const std::vector<std::string> notes = comments(path);
    std::vector<Case> out;
    for (const kav::test::WorstCase& w : read) {
        // Takes the digits after the last colon, so a colon in the path does no harm:
        // "C:/a/round.wc:12" gives 12.
        const int line = std::atoi(w.where.substr(w.where.rfind(':') + 1).c_str());
        out.push_back(of(w, notes[line]));
    }
    return out;
}

int check(const std::string& dir) {
    int bad = 0;
    std::size_t total = 0;
    // Adds to `bad` and `total` across all files. A file that does not read counts as one
    // difference and the run goes on with the next.
    auto compare = [&](const std::vector<Case>& want, const std::string& file) {
        std::vector<Case> got;
        std::string error;
        if (!kav::cases::read_case_file(file, got, error)) {
            std::printf("%s\n", error.c_str());
            ++bad;
            return;
        }
        // A different count is one difference by itself, and the common part is still compared by
        // position. With 10 cases against 12, the first 10 pairs are compared; a case inserted
        // early therefore also shows up as differences in the pairs after it.
        if (got.size() != want.size()) {
            std::printf("%s: %zu cases, the original has %zu\n", file.c_str(), got.size(), want.size());
            ++bad;
        }
        for (std::size_t i = 0; i < got.size() && i < want.size(); ++i) {
            if (!same(got[i], want[i])) {
                // The case read back is printed first, the original's below it.
                std::printf("%s: differs\n  %s\n  %s\n", got[i].where.c_str(), kav::cases::format_case(got[i]).c_str(),
                            kav::cases::format_case(want[i]).c_str());
                ++bad;
            }
        }
        std::printf("%s: %zu cases, the original %zu\n", file.c_str(), got.size(), want.size());
        total += got.size();
    };
    for (const Table& t : TABLES) {
        std::vector<Case> want;
        for (const kav::test::Case& c : t.cases()) want.push_back(of(c));
        compare(want, dir + "/conformance/" + t.name + ".cases");
    }
    // The original .wc file and the new .cases file share the family's name, which is why one list
    // drives both paths.
    for (const char* family : {"integer", "remainder", "round", "trunc_len", "value"})
        compare(worst_as_cases(std::string(KAV_OLD_WORST) + "/" + family + ".wc"), dir + "/worst/" + family + ".cases");
    std::printf("%zu cases compared, %d differences\n", total, bad);
    return bad == 0 ? 0 : 1;
}

}  // namespace

// Exit status: 0 on success, 1 when check finds a difference or a worst-case file does not read, 2
// for wrong usage.
int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "print") == 0) {
        for (const Table& t : TABLES)
            if (std::strcmp(t.name, argv[2]) == 0)
                for (const kav::test::Case& c : t.cases()) std::printf("%s\n", kav::cases::format_case(of(c)).c_str());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "print-worst") == 0) {
        for (const Case& c : worst_as_cases(argv[2])) std::printf("%s\n", kav::cases::format_case(c).c_str());
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "check") == 0) return check(argv[2]);
    std::fprintf(stderr, "usage: convert print TABLE | print-worst FILE | check DIR\n");
    return 2;
}
