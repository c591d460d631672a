// 64-bit directory entries in a 32-bit program too: a file system with large
// inode numbers otherwise makes readdir fail.
#define _FILE_OFFSET_BITS 64

#include "cases/case_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>

#include "catalog/functions.h"

namespace kav::cases {

namespace {

// Carriage return counts as a blank, so a file with CRLF line ends parses the same: getline leaves
// the '\r' on the line, and it is skipped here.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words are views into the text and copy nothing, so they may be used only while the line they
// were cut from lives.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        const std::size_t begin = i;
        while (i < text.size() && !blank(text[i])) ++i;
        // Blanks at the end of the text leave begin at its size, and this test keeps an empty word
        // from being added there.
        if (i > begin) words.push_back(text.substr(begin, i - begin));
    }
    return words;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// 1 to max_digits hex digits.
bool read_hex(std::string_view word, std::uint64_t& value, std::size_t max_digits) {
    // The digit limit is also the overflow guard: 16 digits fill the 64 bits exactly, so the shift
    // below never pushes a set bit out.
    if (word.empty() || word.size() > max_digits) return false;
    value = 0;
    for (char c : word) {
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0) return false;
        // "1F" gives 1, then 1 << 4 | 15 = 31.
        value = value << 4 | static_cast<unsigned>(digit);
    }
    return true;
}

// A decimal int32, with an optional sign.
bool read_count(std::string_view word, std::int32_t& value) {
    const bool signed_ = !word.empty() && (word[0] == '-' || word[0] == '+');
    const std::string_view digits = signed_ ? word.substr(1) : word;
    // Ten digits reach at most 9999999999, which an int64 holds, so the range can be checked after
    // the loop. Leading zeros count towards the ten.
    if (digits.empty() || digits.size() > 10) return false;
    std::int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // The sign goes on before the range check, so that -2147483648 passes while 2147483648 does
    // not.
    if (word[0] == '-') v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// The width of the longest function name, so that a file's columns line up.
constexpr int NAME_WIDTH = [] {
    std::size_t width = 0;
    for (const FunctionInfo& f : FUNCTIONS) width = std::max(width, std::string_view(f.name).size());
    return static_cast<int>(width);
}();

// Sets the reason and returns the kind in one expression, so that each check in parse_case can
// leave with a single return.
LineKind malformed(std::string& why, std::string text) {
    why = std::move(text);
    return LineKind::Malformed;
}

}  // namespace

// Fills c word by word as the checks pass, so after Malformed it may hold part of the line. With
// inputs_only a line may stop after FLAGS; if it goes on, the whole outcome is still required.
LineKind parse_case(std::string_view line, Case& c, std::string& why, bool inputs_only) {
    std::string_view name;
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
        name = trimmed(line.substr(hash + 1));
        line = line.substr(0, hash);
    }
    const std::vector<std::string_view> w = words_of(line);
    // A line holding only a comment ends here too, before c is touched.
    if (w.empty()) return LineKind::Blank;
    c.name = std::string(name);

    const FunctionInfo* f = function_named(w[0]);
    if (f == nullptr) return malformed(why, "no function " + std::string(w[0]));
    c.call.slot = f->slot;
    if (w.size() < 5) return malformed(why, "fewer than five words before the outcome");
    std::uint64_t flags = 0;
    if (!read_hex(w[1], c.call.x, 16)) return malformed(why, "X is not up to 16 hex digits");
    if (!read_hex(w[2], c.call.y, 16)) return malformed(why, "Y is not up to 16 hex digits");
    if (!read_count(w[3], c.call.arg_count)) return malformed(why, "COUNT is not a 32-bit decimal integer");
    if (!read_hex(w[4], flags, 2)) return malformed(why, "FLAGS is not up to two hex digits");
    c.call.flags = static_cast<std::uint8_t>(flags);
    // The outcome fields and y_unreadable keep whatever the caller's c held.
    if (w.size() == 5 && inputs_only) return LineKind::Case;

    if (w.size() < 9 || w[5] != "->") return malformed(why, "no outcome: -> RESULT STATUS FLAGS_AFTER");
    std::uint64_t status = 0, after = 0;
    c.result_missing = w[6] == "missing";
    c.result = 0;
    if (!c.result_missing && !read_hex(w[6], c.result, 16))
        return malformed(why, "RESULT is neither up to 16 hex digits nor \"missing\"");
    if (!read_hex(w[7], status, 8)) return malformed(why, "STATUS is not up to 8 hex digits");
    if (!read_hex(w[8], after, 2)) return malformed(why, "FLAGS_AFTER is not up to two hex digits");
    // Through uint32 first, so that the eight digits are taken as a bit pattern: FFFFFFFF becomes
    // -1.
    c.status = static_cast<std::int32_t>(static_cast<std::uint32_t>(status));
    c.flags_after = static_cast<std::uint8_t>(after);
    c.control = ControlAfter::Unrecorded;
    c.call.y_unreadable = false;
    bool control_given = false;
    // The optional words may come in either order, each once. Both cw= words share control_given,
    // so a line with cw=same and cw=nearest is malformed.
    for (std::size_t i = 9; i < w.size(); ++i) {
        if ((w[i] == "cw=same" || w[i] == "cw=nearest") && !control_given) {
            c.control = w[i] == "cw=same" ? ControlAfter::Unchanged : ControlAfter::Nearest;
            control_given = true;
        } else if (w[i] == "y=unreadable" && !c.call.y_unreadable) {
            c.call.y_unreadable = true;
        } else {
            return malformed(why, "unknown or repeated word " + std::string(w[i]));
        }
    }
    return LineKind::Case;
}

// Writes the words in the order parse_case reads them. The call's cw and the case's where have no
// place in the line.
std::string format_case(const Case& c) {
    const FunctionInfo* f = function_at(c.call.slot);
    char result[24];
    if (c.result_missing)
        std::snprintf(result, sizeof result, "missing");
    else
        std::snprintf(result, sizeof result, "%016" PRIX64, c.result);
    char line[200];
    // The status is printed as unsigned, so -1 comes out as FFFFFFFF, the form parse_case turns
    // back into -1.
    std::snprintf(line, sizeof line, "%-*s %016" PRIX64 " %016" PRIX64 " %" PRId32 " %02X -> %s %X %02X",
                  NAME_WIDTH, f != nullptr ? f->name : "?", c.call.x, c.call.y, c.call.arg_count, c.call.flags, result,
                  static_cast<unsigned>(c.status), c.flags_after);
    std::string text = line;
    if (c.control == ControlAfter::Unchanged) text += " cw=same";
    if (c.control == ControlAfter::Nearest) text += " cw=nearest";
    if (c.call.y_unreadable) text += " y=unreadable";
    if (!c.name.empty()) text += "  # " + c.name;
    return text;
}

// Appends to cases and stops at the first malformed line; cases read before it stay in the vector.
bool read_case_file(const std::string& path, std::vector<Case>& cases, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = path + ": cannot read";
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        // Blank and comment lines count as well, so where matches the line an editor shows.
        ++number;
        Case c;
        c.where = path + ":" + std::to_string(number);
        std::string why;
        const LineKind kind = parse_case(line, c, why);
        if (kind == LineKind::Malformed) {
            error = c.where + ": cannot read the case: " + why;
            return false;
        }
        if (kind == LineKind::Case) cases.push_back(std::move(c));
    }
    // getline ends the loop both at the end of the file and on a read error; only bad() tells the
    // error apart.
    if (file.bad()) {
        error = path + ": cannot read";
        return false;
    }
    return true;
}

std::vector<std::string> case_files(const std::string& folder) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The size test leaves out a file named just ".cases".
            if (name.size() > 6 && name.compare(name.size() - 6, 6, ".cases") == 0) files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting makes the cases run in the same order everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

// A regular file is read whatever its name; anything else is tried as a folder, so a path that
// does not exist ends in the "no case files" error.
bool read_cases(const std::string& path, std::vector<Case>& cases, std::string& error) {
    struct stat s;
    if (stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode)) return read_case_file(path, cases, error);
    const std::vector<std::string> files = case_files(path);
    if (files.empty()) {
        error = path + ": no case files (*.cases)";
        return false;
    }
    for (const std::string& file : files)
        if (!read_case_file(file, cases, error)) return false;
    return true;
}

}  // namespace kav::cases
