// Any bytes as what a driver or a user may send: cut into lines by kavhost's
// line reader, and each line read by every parser of the driver protocol.
// The reader must give back the input as lines (but for the lines over its
// limit, which it marks); every record a parser takes must come out of its
// formatter as a line that reads back to the same record.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/driver_protocol.h"
#include "host/line_reader.h"
#include "host/kavhost/requests.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "protocol fuzz: %s\n", what);
        std::abort();
    }
}

bool same(const kav::host::Call& a, const kav::host::Call& b) {
    return a.slot == b.slot && a.x == b.x && a.y == b.y && a.arg_count == b.arg_count && a.flags == b.flags &&
           a.cw == b.cw && a.y_unreadable == b.y_unreadable;
}

void parse_line(std::string_view line) {
    using namespace kav::host;
    Call call;
    CallId id;
    bool id_read;
    std::string error;
    if (parse_call(line, id, id_read, call, error)) {
        Call again;
        CallId id_again;
        check(parse_call(format_call(id, call), id_again, id_read, again, error) && id_again == id && same(again, call),
              "a formatted call does not read back");
    } else {
        check(!error.empty(), "a refused call has no reason");
    }
    CallResult result;
    if (parse_result(line, id, result)) {
        check(result.fault.size() <= MAX_FAULT_TEXT, "a result read with a fault text longer than one is written");
        CallResult again;
        CallId id_again;
        check(parse_result(format_result(id, result), id_again, again) && id_again == id &&
                  again.status == result.status && again.result == result.result && again.flags == result.flags &&
                  again.status_word == result.status_word && again.control_word == result.control_word &&
                  again.services == result.services && again.fault == result.fault,
              "a formatted result does not read back");
    }
    bool id_given;
    std::string message;
    parse_call_reply(line, "fault", id, id_given, message);
    parse_call_reply(line, "error", id, id_given, message);
    // (Identity texts stay escaped as they came: read only, for crashes.)
    WireIdentity identity;
    parse_identity(line, identity);
    std::size_t count;
    parse_batch(line, count, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("input", MFD_CLOEXEC);
    if (fd < 0) return 0;
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    kav::host::LineReader reader(fd, kav::kavhost::MAX_LINE_BYTES);
    std::string line, joined;
    bool too_long = false, any_long = false;
    for (;;) {
        while (reader.next(line, too_long)) {
            check(line.find('\n') == std::string::npos, "a line holds a newline");
            check(line.size() <= kav::kavhost::MAX_LINE_BYTES, "a line over the limit");
            any_long |= too_long;
            if (!too_long) {
                joined += line;
                joined += '\n';
                parse_line(line);
            }
        }
        if (reader.exhausted() || !reader.fill()) {
            while (reader.next(line, too_long)) {
                any_long |= too_long;
                if (!too_long) {
                    joined += line;
                    joined += '\n';
                    parse_line(line);
                }
            }
            break;
        }
    }
    close(fd);
    check(reader.error() == 0, "a read of the input failed");
    if (!any_long) {
        std::string input(reinterpret_cast<const char*>(data), size);
        if (!input.empty() && input.back() != '\n') input += '\n';
        check(joined == input, "the lines are not the input");
    }
    return 0;
}
