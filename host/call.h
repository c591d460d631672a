// One call of a numeric function and what came of it, as the test host makes
// it, the driver protocol carries it and the runners compare it.
#pragma once

#include <cstdint>
#include <string>

#include "cases/call.h"

namespace kav::host {

// What the caller chooses for a call: the record the case files share
// (cases/call.h).
using Call = kav::Call;

// Why a call has no result of the module's.
enum class CallFailure : std::uint8_t {
    None,
    Fault,     // module code faulted (a signal) during the call; the driver ended
    Timeout,   // no reply in time; the driver was stopped
    Ended,     // the driver ended without a reply
    Protocol,  // a reply that is not one, or the driver refused the request
};

// What came of a call.
struct CallResult {
    std::int32_t status = 0;
    std::uint64_t result = 0;
    std::uint8_t flags = 0;          // ArgBlock.flags after the call
    std::uint16_t status_word = 0;   // x87 status word right after the call
    std::uint16_t control_word = 0;  // x87 control word right after the call
    unsigned services = 0;           // host services entered
    // With `failure` None: the test host's faults of the call, empty when
    // none. Otherwise what happened instead of a result (status is then -1).
    std::string fault;
    CallFailure failure = CallFailure::None;
};

}  // namespace kav::host
