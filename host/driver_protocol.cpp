#include "host/driver_protocol.h"

#include "catalog/functions.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <cstdio>
#include <vector>

namespace kav::host {

namespace {

// The slots that hold a function, from the frame's list.
constexpr unsigned FIRST_SLOT = std::min_element(std::begin(FUNCTIONS), std::end(FUNCTIONS), [](const auto& a, const auto& b) {
                                    return a.slot < b.slot;
                                })->slot;
// The two bounds only limit the number; a value between them need not name a function, so
// parse_call also asks function_at.
constexpr unsigned LAST_SLOT = std::max_element(std::begin(FUNCTIONS), std::end(FUNCTIONS), [](const auto& a, const auto& b) {
                                   return a.slot < b.slot;
                               })->slot;

// The fields of `line` separated by single blanks; the last field takes the
// rest of the line when `rest` is set. False unless there are exactly `count`.
bool split(std::string_view line, std::size_t count, bool rest, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t pos = 0;
    // Stops one field short, leaving the last to be taken whole: for "batch 12" and a count of 2
    // it yields "batch" and leaves pos at 6.
    while (fields.size() + 1 < count) {
        std::size_t blank = line.find(' ', pos);
        if (blank == std::string_view::npos) return false;
        fields.push_back(line.substr(pos, blank - pos));
        pos = blank + 1;
    }
    std::string_view last = line.substr(pos);
    if (!rest && last.find(' ') != std::string_view::npos) return false;
    fields.push_back(last);
    // A leading blank or two blanks in a row give an empty field. An empty last field is refused
    // too, which is why format_result writes "-" for no fault.
    for (std::string_view f : fields)
        if (f.empty()) return false;
    return true;
}

// Leaves v unset when the character is no hex digit, so the result must be tested before v is
// used.
bool hex_digit(char c, unsigned& v) {
    if (c >= '0' && c <= '9') v = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') v = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') v = static_cast<unsigned>(c - 'a' + 10);
    else return false;
    return true;
}

// Exactly `digits` hex digits.
bool parse_hex(std::string_view text, std::size_t digits, std::uint64_t& value) {
    // The exact length also bounds the value: callers ask for 2, 4 or 16 digits, so no digit is
    // shifted out of 64 bits and the later narrowing casts lose nothing.
    if (text.size() != digits) return false;
    value = 0;
    for (char c : text) {
        unsigned v;
        if (!hex_digit(c, v)) return false;
        value = value << 4 | v;
    }
    return true;
}

// A decimal number from `low` to `high`, with a minus sign only when low < 0.
bool parse_decimal(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
    // When low is 0 or more, the sign stays in the text and the digit loop refuses it.
    bool negative = !text.empty() && text[0] == '-' && low < 0;
    if (negative) text.remove_prefix(1);
    // Ten digits cover both 32-bit limits, and 9999999999 is far from overflowing 64 bits; the
    // real range is tested at the end.
    if (text.empty() || text.size() > 10) return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return value >= low && value <= high;
}

std::string quoted(std::string_view text) {
    std::string out(1, '\'');
    out += escape_text(text, "", 40);
    out += '\'';
    return out;
}

}  // namespace

// A backslash is printable and stays as it is unless `also` names it. Escaping an escaped text
// again without `also` therefore changes nothing, which parse_result and parse_identity rely on.
std::string escape_text(std::string_view text, std::string_view also, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        // As a signed char, a byte such as 0xE9 would be negative and print as FFFFFFE9 instead of
        // E9.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && also.find(static_cast<char>(c)) == std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

std::string format_call(CallId id, const Call& c) {
    char line[160];
    std::snprintf(line, sizeof line, "call %" PRIu32 " %u %016" PRIX64 " %016" PRIX64 " %" PRId32 " %02X %04X %d", id, c.slot,
                  c.x, c.y, c.arg_count, c.flags, c.cw, c.y_unreadable ? 1 : 0);
    return line;
}

bool parse_call_id(std::string_view text, CallId& id) {
    // Read into 64 bits, so that 4294967296 is refused as too large instead of wrapping to id 0.
    std::int64_t n;
    if (!parse_decimal(text, 0, UINT32_MAX, n)) return false;
    id = static_cast<CallId>(n);
    return true;
}

bool parse_call(std::string_view line, CallId& id, bool& id_read, Call& c, std::string& error) {
    std::vector<std::string_view> f;
    id_read = false;
    // The id first, so that even a call that cannot be read is answered as itself.
    if (line.substr(0, 5) == "call ") {
        const std::string_view rest = line.substr(5);
        // When nothing follows the id, find gives npos and substr takes all that is left: "call 7"
        // yields id 7 although the field count fails below.
        id_read = parse_call_id(rest.substr(0, rest.find(' ')), id);
    }
    if (!split(line, 9, false, f) || f[0] != "call") {
        error = "a call request has 9 fields separated by single blanks: call ID SLOT X Y COUNT FLAGS CW UNREADABLE";
        return false;
    }
    std::int64_t slot, count, unreadable;
    std::uint64_t x, y, flags, cw;
    // The first bad field ends the chain and is the one named. Only the last branch writes to c,
    // so a refused line leaves the call as it was.
    if (!id_read) error = "ID " + quoted(f[1]) + " is not a number from 0 to " + std::to_string(UINT32_MAX);
    else if (!parse_decimal(f[2], FIRST_SLOT, LAST_SLOT, slot) || function_at(static_cast<unsigned>(slot)) == nullptr)
        error = "SLOT " + quoted(f[2]) + " is not a number from " + std::to_string(FIRST_SLOT) + " to " +
                std::to_string(LAST_SLOT);
    else if (!parse_hex(f[3], 16, x)) error = "X " + quoted(f[3]) + " is not 16 hex digits";
    else if (!parse_hex(f[4], 16, y)) error = "Y " + quoted(f[4]) + " is not 16 hex digits";
    else if (!parse_decimal(f[5], INT32_MIN, INT32_MAX, count)) error = "COUNT " + quoted(f[5]) + " is not a 32-bit number";
    else if (!parse_hex(f[6], 2, flags)) error = "FLAGS " + quoted(f[6]) + " is not 2 hex digits";
    else if (!parse_hex(f[7], 4, cw)) error = "CW " + quoted(f[7]) + " is not 4 hex digits";
    else if (!parse_decimal(f[8], 0, 1, unreadable)) error = "UNREADABLE " + quoted(f[8]) + " is not 0 or 1";
    else {
        c.slot = static_cast<unsigned>(slot);
        c.x = x;
        c.y = y;
        c.arg_count = static_cast<std::int32_t>(count);
        c.flags = static_cast<std::uint8_t>(flags);
        c.cw = static_cast<std::uint16_t>(cw);
        c.y_unreadable = unreadable != 0;
        return true;
    }
    return false;
}

bool parse_batch(std::string_view line, std::size_t& count, std::string& error) {
    std::vector<std::string_view> f;
    std::int64_t n;
    if (!split(line, 2, false, f) || f[0] != "batch") {
        error = "a batch request is: batch N";
        return false;
    }
    if (!parse_decimal(f[1], 1, MAX_BATCH, n)) {
        error = "batch N " + quoted(f[1]) + " is not a number from 1 to " + std::to_string(MAX_BATCH);
        return false;
    }
    count = static_cast<std::size_t>(n);
    return true;
}

std::string format_result(CallId id, const CallResult& r) {
    char line[160];
    std::snprintf(line, sizeof line, "result %" PRIu32 " %" PRId32 " %016" PRIX64 " %02X %04X %04X %u ", id, r.status,
                  r.result, r.flags, r.status_word, r.control_word, r.services);
    if (r.fault.empty()) return line + std::string("-");
    // Escaped, then cut to the length a reader takes, never inside an escape.
    std::string fault = escape_text(r.fault, "", r.fault.size());
    if (fault.size() > MAX_FAULT_TEXT) {
        std::size_t cut = MAX_FAULT_TEXT - 3;
        const std::size_t escape = fault.rfind('\\', cut);
        if (escape != std::string::npos && cut - escape < 4) cut = escape;
        fault = fault.substr(0, cut) + "...";
    }
    return line + fault;
}

bool parse_result(std::string_view line, CallId& id, CallResult& r) {
    std::vector<std::string_view> f;
    std::int64_t status, services;
    std::uint64_t bits, flags, sw, cw;
    if (!split(line, 9, true, f) || f[0] != "result" || !parse_call_id(f[1], id) ||
        !parse_decimal(f[2], INT32_MIN, INT32_MAX, status) || !parse_hex(f[3], 16, bits) || !parse_hex(f[4], 2, flags) ||
        !parse_hex(f[5], 4, sw) || !parse_hex(f[6], 4, cw) || !parse_decimal(f[7], 0, UINT32_MAX, services) ||
        f[8].size() > MAX_FAULT_TEXT || escape_text(f[8], "", f[8].size()) != f[8])
        return false;
    r.status = static_cast<std::int32_t>(status);
    r.result = bits;
    r.flags = static_cast<std::uint8_t>(flags);
    r.status_word = static_cast<std::uint16_t>(sw);
    r.control_word = static_cast<std::uint16_t>(cw);
    r.services = static_cast<unsigned>(services);
    r.fault = f[8] == "-" ? "" : std::string(f[8]);
    r.failure = CallFailure::None;
    return true;
}

bool parse_call_reply(std::string_view line, const char* kind, CallId& id, bool& id_given, std::string& message) {
    const std::size_t n = std::strlen(kind);
    // Asking for a blank after the kind keeps longer words out: "faults 3 x" is no "fault" reply.
    // The size is tested before line[n] is read.
    if (line.substr(0, n) != kind || line.size() <= n || line[n] != ' ') return false;
    line.remove_prefix(n + 1);
    const std::size_t blank = line.find(' ');
    // The second blank is required even before an empty message: "fault 12 " is accepted, "fault
    // 12" is not.
    if (blank == std::string_view::npos) return false;
    const std::string_view word = line.substr(0, blank);
    id_given = word != "-";
    // With "-" the id keeps its old value, so callers must look at id_given first.
    if (id_given && !parse_call_id(word, id)) return false;
    message = std::string(line.substr(blank + 1));
    return true;
}

std::string format_identity(const WireIdentity& i) {
    // With '|' escaped, each bare bar is a separator: the text a|b goes out as a\x7Cb. The
    // backslash is escaped so that a text already containing \x7C is not mistaken for a bar.
    auto field = [](const std::string& text) { return escape_text(text, "|\\", text.size()); };
    return "identity " + field(i.tag) + "|" + field(i.version) + "|" + field(i.release) + "|" + field(i.revision) + "|" +
           field(i.build_date) + "|" + field(i.name);
}

bool parse_identity(std::string_view line, WireIdentity& i) {
    constexpr std::string_view head = "identity ";
    if (line.substr(0, head.size()) != head) return false;
    line.remove_prefix(head.size());
    if (escape_text(line, "", line.size()) != line) return false;
    std::vector<std::string> parts;
    // Runs once more after the last bar, so five bars give six parts, and an empty text still
    // counts as one.
    for (std::size_t pos = 0;;) {
        std::size_t bar = line.find('|', pos);
        parts.emplace_back(line.substr(pos, bar == std::string_view::npos ? std::string_view::npos : bar - pos));
        if (bar == std::string_view::npos) break;
        pos = bar + 1;
    }
    if (parts.size() != 6) return false;
    // The parts are stored still escaped, so a bar within a text remains \x7C here.
    i = {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
    return true;
}

}  // namespace kav::host
