/*
 * Reads a call from text in two steps: split_words cuts a line and refuses control characters,
 * then read_request looks up the first word, checks the number of arguments and turns each into
 * the 64 bits of a double. Failures come back as message text, and the output argument may then be
 * partly filled, so it must not be used.
 */
#include "host/kavhost/requests.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/driver_protocol.h"
#include "host/kavhost/command_line.h"

namespace kav::kavhost {

namespace {

// A number of the call: raw bits, or a decimal or hexadecimal floating-point
// number that reads as itself. Empty on success, else why not.
std::string parse_number(const std::string& text, std::uint64_t& bits) {
    // Takes 1 to 16 hex digits without 0x: bits:3FF0000000000000 is 1.0. Fewer digits fill the low
    // end, so bits:1 is the smallest subnormal.
    if (text.rfind("bits:", 0) == 0) {
        const std::string hex = text.substr(5);
        if (hex.empty() || hex.size() > 16) return "is not a number";
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        return ec == std::errc() && end == hex.data() + hex.size() ? "" : "is not a number";
    }
    // strtod takes nothing from an empty text, and the end test below would then pass it as 0.
    if (text.empty()) return "is not a number";
    char* end = nullptr;
    // strtod sets errno but does not clear it, so an old ERANGE would be taken for this number's.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return "is not a number";
    // A number written as nonzero that reads as infinity or zero has lost
    // its value; a subnormal one keeps it (the C library still says ERANGE).
    if (errno == ERANGE && std::isinf(value)) return "is too large for a double (it would read as infinity)";
    // So 1e-999 is refused while 5e-324 is kept. A written inf or nan sets no ERANGE and passes
    // both tests.
    if (errno == ERANGE && value == 0) return "is too small for a double (it would read as zero)";
    std::memcpy(&bits, &value, 8);
    return "";
}

}  // namespace

std::string split_words(std::string line, std::vector<std::string>& words) {
    words.clear();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string word;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare below 0x20.
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else if (c < 0x20 || c == 0x7F) {
            char text[96];
            std::snprintf(text, sizeof text, "control character 0x%02X%s at column %zu", c,
                          c == 0 ? " (NUL)" : c == '\r' ? " (carriage return)" : c == 0x1B ? " (escape)" : "", i + 1);
            return text;
        } else {
            word += static_cast<char>(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return "";
}

// `words` must hold at least the function's name, since words[0] is read unchecked.
std::string read_request(const std::vector<std::string>& words, const Options& options, Request& request) {
    const kav::FunctionInfo* f = kav::function_named(words[0]);
    if (f == nullptr)
        return "unknown function '" + host::escape_text(words[0], "", 40) + "' (functions:" KAV_FUNCTION_NAMES ")";
    const int count = static_cast<int>(words.size()) - 1;
    if (count < f->fewest_operands || count > f->most_operands) {
        char text[96];
        if (f->fewest_operands == f->most_operands)
            std::snprintf(text, sizeof text, "%s takes %d argument%s, not %d", f->name, f->fewest_operands,
                          f->fewest_operands == 1 ? "" : "s", count);
        else
            std::snprintf(text, sizeof text, "%s takes %d or %d arguments, not %d", f->name, f->fewest_operands,
                          f->most_operands, count);
        return text;
    }
    request.function = f;
    // A fresh call, so that an operand not given keeps the default of Call.
    request.call = host::Call{};
    request.call.slot = f->slot;
    request.call.cw = options.cw;
    request.call.flags = options.flags;
    // There is room for two operands; a function whose most_operands is higher would run past this
    // array.
    std::uint64_t* operands[2] = {&request.call.x, &request.call.y};
    for (int i = 0; i < count; ++i) {
        const std::string why = parse_number(words[i + 1], *operands[i]);
        if (!why.empty())
            return "'" + host::escape_text(words[i + 1], "", 60) + "' " + why + " (argument " + std::to_string(i + 1) +
                   " of " + f->name + ")";
    }
    request.call.arg_count = count;
    // Set only when a block function gets a single argument, so that y is marked as not to be
    // read.
    request.call.y_unreadable = count == 1 && kav::is_block_slot(f->slot);
    request.text = words[0] + "(";
    for (int i = 0; i < count; ++i) request.text += (i ? ", " : "") + words[i + 1];
    request.text += ")";
    return "";
}

}  // namespace kav::kavhost
