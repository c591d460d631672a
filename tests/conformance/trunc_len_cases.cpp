// Stored-length truncation: the value as it reads back from n stored bytes,
// with the test host's stored form (the n most significant bytes kept).
// The function never touches the control word.
#include "frame/function_table.h"
#include "tests/conformance/cases.h"

namespace kav::test {

namespace {

// x with its low 8 - n bytes dropped.
constexpr std::uint64_t KEEP(std::uint64_t x, int n) { return n == 8 ? x : x & (~0ull << (8 * (8 - n))); }

constexpr std::uint64_t PI = 0x4009'21F9'F01B'866E;  // 3.14159
constexpr std::uint64_t ABOVE_8 = 0x4020'0000'0000'0001;
constexpr std::uint64_t BELOW_3 = 0x4007'FFFF'FFFF'FFFF;

#define LEN(name, x, length, n) {name, SLOT_TRUNC_LEN, x, length, 2, 0, KEEP(x, n), RC_OK, 0, SAME}
#define BAD(name, x, length, flags) {name, SLOT_TRUNC_LEN, x, length, 2, flags, MISSING, RC_INVALID_ARGUMENT, \
                                     static_cast<std::uint8_t>((flags) | 1), SAME}

constexpr Case CASES[] = {
    // Accepted lengths: 3.0 <= L <= 8.0, n = L truncated.
    LEN("3.14159 in 8 bytes", PI, D(8.0), 8),
    LEN("3.14159 in 7.5 bytes", PI, D(7.5), 7),
    LEN("3.14159 in 6 bytes", PI, D(6.0), 6),
    LEN("3.14159 in 5 bytes", PI, D(5.0), 5),
    LEN("3.14159 in 4 bytes", PI, D(4.0), 4),
    LEN("3.14159 in 3.99 bytes", PI, D(3.99), 3),
    LEN("3.14159 in 3 bytes", PI, D(3.0), 3),
    LEN("-0 keeps its sign", MINUS_ZERO, D(8.0), 8),
    LEN("a subnormal passes unchanged", TINY, D(8.0), 8),
    LEN("a subnormal in 3 bytes", LARGEST_SUBNORMAL, D(3.0), 3),
    LEN("-1E300 in 4 bytes", D(-1e300), D(4.0), 4),
    LEN("the largest double in 3 bytes", 0x7FEF'FFFF'FFFF'FFFF, D(3.0), 3),
    {"count 1 still reads the length", SLOT_TRUNC_LEN, PI, D(5.0), 1, 0, KEEP(PI, 5), RC_OK, 0, SAME},

    // Rejected lengths mark the block.
    BAD("8.5", PI, D(8.5), 0),
    BAD("the double above 8", PI, ABOVE_8, 0x40),
    BAD("2.9", PI, D(2.9), 0),
    BAD("the double below 3", PI, BELOW_3, 0x01),
    BAD("-3", PI, D(-3.0), 0x80),
    BAD("-8", PI, D(-8.0), 0),
    BAD("-8.5", PI, D(-8.5), 0),
    BAD("-0", PI, MINUS_ZERO, 0),
    BAD("+0", PI, PLUS_ZERO, 0xFE),
    BAD("the smallest subnormal", PI, TINY, 0),
    BAD("1E300", PI, D(1e300), 0),
    // A missing length is an invalid argument here, not a missing operand.
    BAD("+inf", PI, PLUS_INF, 0),
    BAD("-inf", PI, MINUS_INF, 0),
    BAD("a quiet NaN", PI, QUIET_NAN, 0x10),
    BAD("a signalling NaN", PI, SIGNALLING_NAN, 0),

    // A missing value fails first: the length is never read, the block untouched.
    {"missing x, missing length", SLOT_TRUNC_LEN, QUIET_NAN, QUIET_NAN, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME,
     true},
    {"missing x, length 9", SLOT_TRUNC_LEN, SIGNALLING_NAN, D(9.0), 2, 0x22, MISSING, RC_MISSING_OPERAND, 0x22, SAME,
     true},
    {"-inf, length 8", SLOT_TRUNC_LEN, MINUS_INF, D(8.0), 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME, true},
};

#undef LEN
#undef BAD

}  // namespace

std::span<const Case> trunc_len_cases() { return CASES; }

}  // namespace kav::test
