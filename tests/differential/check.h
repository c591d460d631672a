// What a differential check compares: the model's outcome of a call against
// what a vehicle reports for it.
#pragma once

#include <cstdint>
#include <string>

#include "host/test_host.h"
#include "reference.h"
#include "tests/differential/generators.h"

namespace kav::diff {

// The host's usual control word, under which every call runs and which each
// call must leave in force.
inline constexpr std::uint16_t HOST_WORD = 0x1372;

// What a vehicle reports for one call.
struct Got {
    std::int32_t status = 0;
    std::uint64_t result = 0;
    std::uint8_t flags = 0;
    std::uint16_t control_word = 0;
    unsigned services = 0;
    std::string fault;
    // In-process only: the byte count that both services saw (-1 when they
    // disagree), and the in-service byte after the call (0 before it).
    bool native_detail = false;
    int service_length = 0;
    std::uint8_t in_service = 0;
};

// The model's outcome for an input.
kav::ref::Outcome model(const Input& in, std::uint64_t missing_value);

// The test host's operands for an input: the usual control word, and the
// second operand on an unreadable page when the model does not read it.
kav::host::Operands operands(const Input& in, const kav::ref::Outcome& want);

// What the test host reported, as a Got.
Got from_outcome(const kav::host::Outcome& out);

// The points on which the vehicle differs from the model, comma-separated;
// empty when it agrees: result bits, status, flags byte, any fault, the
// control word left in force, the host services entered (both, exactly when
// the model's stored-length truncation reaches them) and, in process, the
// byte count they saw and the in-service byte.
std::string compare(const kav::ref::Outcome& want, const Got& got);

// A report of a mismatch: the input, both outcomes and what differs.
std::string describe(const Input& in, bool y_unreadable, const kav::ref::Outcome& want, const Got& got,
                     const std::string& differs);

const char* slot_name(unsigned slot);

}  // namespace kav::diff
