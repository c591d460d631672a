#include "host/driver_protocol.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace kav::host {

std::string format_call(const WireCall& c) {
    char line[128];
    std::snprintf(line, sizeof line, "call %u %016" PRIX64 " %016" PRIX64 " %" PRId32 " %02X %04X %d", c.slot, c.x, c.y,
                  c.arg_count, c.flags, c.cw, c.y_unreadable ? 1 : 0);
    return line;
}

bool parse_call(const std::string& line, WireCall& c) {
    unsigned flags = 0, cw = 0;
    int unreadable = 0;
    unsigned long long x = 0, y = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "call %u %llx %llx %" SCNd32 " %x %x %d%n", &c.slot, &x, &y, &c.arg_count, &flags, &cw,
                    &unreadable, &consumed) != 7 ||
        static_cast<std::size_t>(consumed) != line.size())
        return false;
    c.x = x;
    c.y = y;
    c.flags = static_cast<std::uint8_t>(flags);
    c.cw = static_cast<std::uint16_t>(cw);
    c.y_unreadable = unreadable != 0;
    return c.slot >= 1 && c.slot <= 11 && flags <= 0xFF && cw <= 0xFFFF;
}

bool parse_batch(const std::string& line, std::size_t& count) {
    unsigned long n = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "batch %lu%n", &n, &consumed) != 1 || static_cast<std::size_t>(consumed) != line.size())
        return false;
    count = n;
    return true;
}

std::string format_result(const WireResult& r) {
    char line[128];
    std::snprintf(line, sizeof line, "result %" PRId32 " %016" PRIX64 " %02X %04X %04X %u ", r.status, r.result, r.flags,
                  r.status_word, r.control_word, r.services);
    std::string fault = r.fault.empty() ? "-" : r.fault;
    for (char& ch : fault)
        if (ch == '\n') ch = ' ';
    return line + fault;
}

bool parse_result(const std::string& line, WireResult& r) {
    unsigned long long bits = 0;
    unsigned flags = 0, sw = 0, cw = 0;
    int consumed = 0;
    if (std::sscanf(line.c_str(), "result %" SCNd32 " %llx %x %x %x %u %n", &r.status, &bits, &flags, &sw, &cw,
                    &r.services, &consumed) != 6)
        return false;
    r.result = bits;
    r.flags = static_cast<std::uint8_t>(flags);
    r.status_word = static_cast<std::uint16_t>(sw);
    r.control_word = static_cast<std::uint16_t>(cw);
    r.fault = line.substr(static_cast<std::size_t>(consumed));
    if (r.fault == "-") r.fault.clear();
    return true;
}

std::string format_identity(const WireIdentity& i) {
    return "identity " + i.tag + "|" + i.version + "|" + i.release + "|" + i.revision + "|" + i.build_date + "|" + i.name;
}

bool parse_identity(const std::string& line, WireIdentity& i) {
    const std::string head = "identity ";
    if (line.compare(0, head.size(), head) != 0) return false;
    std::vector<std::string> parts;
    std::stringstream in(line.substr(head.size()));
    for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
    if (parts.size() != 6) return false;
    i = {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]};
    return true;
}

}  // namespace kav::host
