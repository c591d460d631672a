// What a differential check compares: the reference model's outcome of a
// call against what a vehicle reports for it, and vehicles against each
// other.
#pragma once

#include <cstdint>
#include <string>

#include "host/call.h"
#include "host/test_host.h"
#include "reference.h"
#include "tests/differential/generators.h"
#include "tests/support/models.h"

namespace kav::diff {

// The host's usual control word, under which every call runs; each model
// says what it leaves in force (tests/support/models.h), and under this word
// both leave it.
inline constexpr std::uint16_t HOST_WORD = CW_DEFAULT;

// What a vehicle reports for one call: the result the drivers report, and
// what only a vehicle in this process can see.
struct Got : kav::host::CallResult {
    // In-process only: the byte count that both services saw (-1 when they
    // disagree), and the in-service byte after the call (0 before it).
    bool native_detail = false;
    int service_length = 0;
    std::uint8_t in_service = 0;
};

// The reference model's outcome for an input (and, when asked, how near it
// came to a rounding boundary; see reference.h).
kav::ref::Outcome reference(const Call& in, std::uint64_t missing_value, double* closeness = nullptr);

// The test host's operands for an input: the usual control word, and the
// second operand on an unreadable page when the model does not read it.
kav::host::Operands operands(const Call& in, const kav::ref::Outcome& want);

// What the test host reported, as a Got.
Got from_outcome(const kav::host::Outcome& out);

// The points on which a vehicle of arithmetic model `m` differs from the
// reference, comma-separated; empty when it agrees: result bits, status,
// flags byte, any fault, the control word left in force, the host services
// entered (both, exactly when the reference's stored-length truncation
// reaches them) and, in process, the byte count they saw and the in-service
// byte.
std::string compare(const kav::ref::Outcome& want, const Got& got, kav::test::Model m);

// The points on which two vehicles' results differ: result bits, status,
// flags byte. Empty when they agree.
std::string compare_results(const Got& a, const Got& b);

// A report of a mismatch: the input and the reference's outcome.
std::string describe_call(const Call& in, bool y_unreadable, const kav::ref::Outcome& want);
// One vehicle's outcome, and what differs (if anything).
std::string describe_got(const std::string& vehicle, const Got& got, const std::string& differs);

const char* slot_name(unsigned slot);

}  // namespace kav::diff
