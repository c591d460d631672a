// 64-bit directory entries in a 32-bit program too: a file system with large
// inode numbers otherwise makes readdir fail.
#define _FILE_OFFSET_BITS 64

#include "tests/support/worst_cases.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace kav::test {

namespace {

// The empty word is refused first because strtoull would stop at its terminator and pass it as 0.
// Callers allow at most 16 digits, which fit 64 bits.
bool read_hex(const std::string& word, std::uint64_t& value, std::size_t max_digits) {
    if (word.empty() || word.size() > max_digits) return false;
    char* end = nullptr;
    value = std::strtoull(word.c_str(), &end, 16);
    return *end == '\0';
}

}  // namespace

// Fields are stored as they are read, before the verdict is known, so c is meaningful only when
// Case is returned.
LineKind parse_worst_case(std::string line, WorstCase& c, bool inputs_only) {
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string slot, x, y, count, flags, arrow, result, status, after, extra;
    if (!(words >> slot)) return LineKind::Blank;
    // On a line that is too short the remaining words stay empty, and the checks below refuse
    // them.
    words >> x >> y >> count >> flags;
    const bool has_outcome = static_cast<bool>(words >> arrow);
    words >> result >> status >> after;
    std::uint64_t v = 0;
    bool ok = read_hex(x, c.x, 16) && read_hex(y, c.y, 16) && read_hex(flags, v, 2);
    c.flags = static_cast<std::uint8_t>(v);
    char* end = nullptr;
    const long s = std::strtol(slot.c_str(), &end, 10);
    // A slot with trailing characters, such as "3x", leaves end short of the terminator and is
    // refused.
    ok = ok && *end == '\0' && s >= 1 && s <= 11;
    c.slot = static_cast<unsigned>(s);
    const long long n = std::strtoll(count.c_str(), &end, 10);
    // An empty count needs its own test, since it would read as 0, which is in range. The long
    // long keeps the range test meaningful where long has 32 bits.
    ok = ok && !count.empty() && *end == '\0' && n >= INT32_MIN && n <= INT32_MAX;
    c.arg_count = static_cast<std::int32_t>(n);
    // Once any word follows FLAGS the whole outcome is required, even with inputs_only; without
    // one, the outcome fields of c stay as the caller had them.
    if (has_outcome || !inputs_only) {
        std::uint64_t st = 0, fa = 0;
        c.result_missing = result == "missing";
        ok = ok && arrow == "->" && (c.result_missing || read_hex(result, c.result, 16)) && read_hex(status, st, 8) &&
             read_hex(after, fa, 2) && !(words >> extra);
        // Eight hex digits cover negative statuses too: FFFFFFFF becomes -1.
        c.status = static_cast<std::int32_t>(st);
        c.flags_after = static_cast<std::uint8_t>(fa);
    }
    return ok ? LineKind::Case : LineKind::Malformed;
}

// Appends to cases and stops at the first malformed line, so the cases before it remain in the
// vector on failure.
bool read_worst_cases(const std::string& path, std::vector<WorstCase>& cases, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = path + ": cannot read";
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(file, line);) {
        // Blank and comment lines count too, so that `where` gives the line's true position in the
        // file.
        ++number;
        WorstCase c;
        c.where = path + ":" + std::to_string(number);
        const LineKind kind = parse_worst_case(line, c, false);
        if (kind == LineKind::Malformed) {
            error = c.where + ": cannot read the case";
            return false;
        }
        if (kind == LineKind::Case) cases.push_back(c);
    }
    return true;
}

// A directory that cannot be opened gives an empty list, the same as one without such files.
std::vector<std::string> worst_case_files(const std::string& directory) {
    std::vector<std::string> files;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The size test also keeps size() - 3 from wrapping round on shorter names.
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".wc") == 0) files.push_back(directory + "/" + name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting makes the replay order the same everywhere.
    std::sort(files.begin(), files.end());
    return files;
}

// Writes the form parse_worst_case reads; `where` is left out. A status of -1 is printed as
// FFFFFFFF, which reads back as -1.
std::string format_worst_case(const WorstCase& c) {
    char result[24];
    if (c.result_missing) {
        std::snprintf(result, sizeof result, "missing");
    } else {
        std::snprintf(result, sizeof result, "%016" PRIX64, c.result);
    }
    char line[160];
    std::snprintf(line, sizeof line, "%u %016" PRIX64 " %016" PRIX64 " %" PRId32 " %02X -> %s %X %02X", c.slot, c.x, c.y,
                  c.arg_count, c.flags, result, static_cast<unsigned>(c.status), c.flags_after);
    return line;
}

}  // namespace kav::test
