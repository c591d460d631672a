// Conformance cases: data tables that both vehicles (the 32-bit library in
// the 32-bit host, the native library in the native host) run unchanged.
#pragma once

#include <cstdint>
#include <span>

#include "numeric/status.h"

namespace kav::test {

// The host's standard missing value, whatever it is.
inline constexpr std::uint64_t MISSING = 0xFFFF'FFFF'FFFF'FFFFull;

// The x87 control word that a call of the x87 model leaves in force. Under
// the host's usual word both come to CW_DEFAULT; under another word they
// differ. The soft model leaves every word as it found it.
enum class ControlAfter : std::uint8_t {
    Unchanged,   // the word the call found
    Nearest,     // rounding to nearest with 64-bit precision, exception masks as found
    Unrecorded,  // either (the worst-case files record results, not words)
};

struct Case {
    const char* name;
    unsigned slot;
    std::uint64_t x;
    std::uint64_t y = 0;
    std::int32_t arg_count = 2;
    std::uint8_t flags = 0;        // flags byte before the call
    std::uint64_t result = 0;      // bits of the expected result, or MISSING
    Status status = RC_OK;
    std::uint8_t flags_after = 0;  // flags byte after the call
    ControlAfter control = ControlAfter::Unchanged;
    bool y_unreadable = false;     // second_arg points at an unreadable page
};

// The bits of a double written as a literal (converted by the compiler,
// correctly rounded).
constexpr std::uint64_t D(double value) { return __builtin_bit_cast(std::uint64_t, value); }

inline constexpr ControlAfter SAME = ControlAfter::Unchanged;
inline constexpr ControlAfter NEAREST = ControlAfter::Nearest;

// Operands that recur across the tables.
inline constexpr std::uint64_t PLUS_ZERO = 0, MINUS_ZERO = 0x8000'0000'0000'0000;
inline constexpr std::uint64_t TINY = 1, MINUS_TINY = 0x8000'0000'0000'0001;  // smallest subnormals
inline constexpr std::uint64_t LARGEST_SUBNORMAL = 0x000F'FFFF'FFFF'FFFF;
inline constexpr std::uint64_t PLUS_INF = 0x7FF0'0000'0000'0000, MINUS_INF = 0xFFF0'0000'0000'0000;
inline constexpr std::uint64_t QUIET_NAN = 0x7FF8'0000'0000'0000, SIGNALLING_NAN = 0x7FF0'0000'0000'0001;
inline constexpr std::uint64_t NEGATIVE_NAN = 0xFFF8'0000'0000'1234;

std::span<const Case> value_cases();
std::span<const Case> integer_cases();
std::span<const Case> remainder_cases();
std::span<const Case> round_cases();
std::span<const Case> trunc_len_cases();

}  // namespace kav::test
