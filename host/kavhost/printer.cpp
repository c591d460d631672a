/*
 * Writes outcomes and messages and keeps the exit status for the whole run. Results go to buffered
 * standard output, and complain and note_once flush it before they write to standard error, so the
 * two streams keep their order when they share a terminal. The status only rises, through note;
 * flushed turns a lost output into a host failure.
 */
#include "host/kavhost/printer.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "numeric/double_bits.h"
#include "catalog/functions.h"
#include "numeric/status.h"
#include "host/kavhost/requests.h"

namespace kav::kavhost {

namespace {

using host::CallFailure;
using host::ExitStatus;

// Null marks a status outside the three known ones, which print_result reports as a module fault.
const char* status_name(std::int32_t status) {
    switch (status) {
    case kav::RC_OK: return "RC_OK";
    case kav::RC_MISSING_OPERAND: return "RC_MISSING_OPERAND";
    case kav::RC_INVALID_ARGUMENT: return "RC_INVALID_ARGUMENT";
    default: return nullptr;
    }
}

// The value as the shortest decimal that reads back to it; "missing" for a
// failure's result, whose value is the host's missing value.
std::string shortest(std::uint64_t bits, bool failed) {
    // The highest exponent field covers infinities and NaNs. They become "missing" only when the
    // call failed; a successful call that gives infinity prints inf.
    if (failed && kav::exponent_field(bits) == kav::DOUBLE_EXPONENT_MAX) return "missing";
    double value;
    std::memcpy(&value, &bits, 8);
    char text[64];
    // to_chars without a precision gives the shortest text that reads back to the same double:
    // 0x3FB999999999999A prints as 0.1. It writes no terminating NUL, so the string is built from
    // the two ends.
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

}  // namespace

void Printer::note_once(const std::string& message) {
    if (!noted_.insert(message).second) return;
    std::fflush(stdout);
    std::fprintf(stderr, "kavhost: note: %s\n", message.c_str());
}

void Printer::complain(ExitStatus status, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "kavhost: %s\n", message.c_str());
    note(status);
}

bool Printer::flushed() {
    // An earlier write may have failed and left nothing to flush, so the stream's error flag is
    // tested as well.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    // The message comes once, but the status is noted on each call. EIO stands in when errno holds
    // no reason.
    if (!output_lost_)
        std::fprintf(stderr, "kavhost: cannot write the results: %s\n", std::strerror(errno ? errno : EIO));
    output_lost_ = true;
    note(ExitStatus::HOST_FAILED);
    return false;
}

bool Printer::print_identity(const std::string& path, const host::WireIdentity& id) {
    std::printf("%s: %s version %s, release %s, revision %s, built %s, descriptor %s\n", path.c_str(), id.tag.c_str(),
                id.version.c_str(), id.release.c_str(), id.revision.c_str(), id.build_date.c_str(), id.name.c_str());
    return flushed();
}

// The order of the tests matters: the driver's own failures come first, since they end the run,
// then faults of module code, and only then is the status looked at. A result line is printed only
// when all of these pass.
Printer::Printed Printer::print_result(std::size_t line, const Request& request, const host::CallResult& r,
                                       std::uint8_t flags_before) {
    const std::string what = where(line) + request.text + ": ";
    const std::string fault = "module fault in num_" + std::string(request.function->name) + ": ";
    // Module code runs in the driver's worker, never in the driver: a
    // driver that broke the protocol, ended or fell silent has failed.
    if (r.failure == CallFailure::Protocol || r.failure == CallFailure::Ended ||
        r.failure == CallFailure::Timeout) {
        complain(ExitStatus::HOST_FAILED, what + r.fault);
        return Printed::HostFailed;
    }
    if (r.failure != CallFailure::None) {  // a fault of module code, named by the driver
        complain(ExitStatus::MODULE_FAULT, what + fault + r.fault);
        return Printed::ModuleFault;
    }
    const char* status = status_name(r.status);
    // A reply can come back without a failure and still carry a fault text, which is then
    // preferred to the status message. The cast shows a negative status as its 32 bits, -2 as
    // 0xFFFFFFFE.
    if (!r.fault.empty() || status == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "returned the unknown status %" PRId32 " (0x%" PRIX32 ")", r.status,
                      static_cast<std::uint32_t>(r.status));
        complain(ExitStatus::MODULE_FAULT, what + fault + (r.fault.empty() ? text : r.fault));
        return Printed::ModuleFault;
    }
    std::printf("%s = %s  0x%016" PRIX64 "  %s", request.text.c_str(), shortest(r.result, r.status != kav::RC_OK).c_str(),
                r.result, status);
    // The flags byte is shown only when the call changed it.
    if (kav::is_block_slot(request.call.slot) && r.flags != flags_before) std::printf("  flags 0x%02X", r.flags);
    std::putchar('\n');
    return Printed::Result;
}

}  // namespace kav::kavhost
