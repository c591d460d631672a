// Absolute value, reciprocal, sign and square root.
#include "frame/function_table.h"
#include "tests/conformance/cases.h"

namespace kav::test {

namespace {

// A signalling NaN: the exponent bits are all ones, the top fraction bit is clear and the rest of
// the fraction is not zero. Both 32-bit halves carry fraction bits. Its row expects MISSING, so
// the payload must not travel into the result.
constexpr std::uint64_t PAYLOAD_NAN = 0x7FF4'5555'AAAA'0001;
// The largest finite magnitude, (2 - 2^-52) * 2^1023; adding one to the bits of MAX would give
// infinity. MINUS_MAX differs only in the sign bit. As operands they test the top of the range,
// and MAX is also the expected absolute value of MINUS_MAX.
constexpr std::uint64_t MAX = 0x7FEF'FFFF'FFFF'FFFF, MINUS_MAX = 0xFFEF'FFFF'FFFF'FFFF;
// Biased exponent 0x3FF with a zero fraction; MINUS_ONE adds the sign bit. The sign rows expect
// exactly these for nonzero operands, even for one as small as 2^-1074, so a subnormal must not be
// treated as zero.
constexpr std::uint64_t ONE = 0x3FF0'0000'0000'0000, MINUS_ONE = 0xBFF0'0000'0000'0000;

// Members left off the end of a row take the defaults of Case, so failures name their status and
// successes rely on the default. The root of max is just under 2^512 * (1 - 2^-54); extended
// precision rounds it to that value, a tie between two doubles, and the store picks the even one,
// 2^512. Rounding once would give the double below. For the reciprocal, 2^-1024 is the edge: its
// inverse 2^1024 does not fit, while the next operand up, 2^-1024 * (1 + 2^-50), gives 2^1024 * (1
// - 2^-50), 7 units below the largest double.
constexpr Case CASES[] = {
    // Absolute value: the sign bit cleared, every magnitude kept.
    {"abs of -0", SLOT_ABS, MINUS_ZERO, 0, 2, 0, PLUS_ZERO},
    {"abs of +0", SLOT_ABS, PLUS_ZERO, 0, 2, 0, PLUS_ZERO},
    {"abs of the negative smallest subnormal", SLOT_ABS, MINUS_TINY, 0, 2, 0, TINY},
    {"abs of the largest subnormal, negative", SLOT_ABS, 0x800F'FFFF'FFFF'FFFF, 0, 2, 0, 0x000F'FFFF'FFFF'FFFF},
    {"abs of -max", SLOT_ABS, MINUS_MAX, 0, 2, 0, MAX},
    {"abs of -2.5", SLOT_ABS, 0xC004'0000'0000'0000, 0, 2, 0, 0x4004'0000'0000'0000},
    {"abs of 1.1", SLOT_ABS, 0x3FF1'9999'9999'999A, 0, 2, 0, 0x3FF1'9999'9999'999A},

    // Sign: 1, +0 or -1; never -0.
    {"sign of +0", SLOT_SIGN, PLUS_ZERO, 0, 2, 0, PLUS_ZERO},
    {"sign of -0", SLOT_SIGN, MINUS_ZERO, 0, 2, 0, PLUS_ZERO},
    {"sign of the smallest subnormal", SLOT_SIGN, TINY, 0, 2, 0, ONE},
    {"sign of the negative smallest subnormal", SLOT_SIGN, MINUS_TINY, 0, 2, 0, MINUS_ONE},
    {"sign of max", SLOT_SIGN, MAX, 0, 2, 0, ONE},
    {"sign of -0.5", SLOT_SIGN, 0xBFE0'0000'0000'0000, 0, 2, 0, MINUS_ONE},

    // Square root: extended root rounded again on store.
    {"sqrt of -0 is -0", SLOT_SQRT, MINUS_ZERO, 0, 2, 0, MINUS_ZERO},
    {"sqrt of +0", SLOT_SQRT, PLUS_ZERO, 0, 2, 0, PLUS_ZERO},
    {"sqrt of 4", SLOT_SQRT, 0x4010'0000'0000'0000, 0, 2, 0, 0x4000'0000'0000'0000},
    {"sqrt of 2", SLOT_SQRT, 0x4000'0000'0000'0000, 0, 2, 0, 0x3FF6'A09E'667F'3BCD},
    {"sqrt of 2^-1074 is 2^-537", SLOT_SQRT, TINY, 0, 2, 0, 0x1E60'0000'0000'0000},
    {"sqrt of max rounds twice, up to 2^512", SLOT_SQRT, MAX, 0, 2, 0, 0x5FF0'0000'0000'0000},
    {"sqrt rounds twice", SLOT_SQRT, 0x3F58'DE7B'91DE'0EA3, 0, 2, 0, 0x3FA3'F293'528D'9CC0},
    {"sqrt of the negative smallest subnormal", SLOT_SQRT, MINUS_TINY, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},
    {"sqrt of -1", SLOT_SQRT, MINUS_ONE, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},
    {"sqrt of -max", SLOT_SQRT, MINUS_MAX, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},

    // Reciprocal: extended quotient rounded again on store.
    {"recip of +0", SLOT_RECIP, PLUS_ZERO, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},
    {"recip of -0", SLOT_RECIP, MINUS_ZERO, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},
    {"recip of 4", SLOT_RECIP, 0x4010'0000'0000'0000, 0, 2, 0, 0x3FD0'0000'0000'0000},
    {"recip of -0.5", SLOT_RECIP, 0xBFE0'0000'0000'0000, 0, 2, 0, 0xC000'0000'0000'0000},
    {"recip of 3", SLOT_RECIP, 0x4008'0000'0000'0000, 0, 2, 0, 0x3FD5'5555'5555'5555},
    {"recip rounds twice", SLOT_RECIP, 0x3EDB'38CF'7B3B'0DE4, 0, 2, 0, 0x4102'CEF1'A84B'FAFE},
    {"recip of max is the subnormal 2^-1024", SLOT_RECIP, MAX, 0, 2, 0, 0x0004'0000'0000'0000},
    {"recip of -max", SLOT_RECIP, MINUS_MAX, 0, 2, 0, 0x8004'0000'0000'0000},
    {"recip of the smallest operand above 2^-1024", SLOT_RECIP, 0x0004'0000'0000'0001, 0, 2, 0, 0x7FEF'FFFF'FFFF'FFF8},
    {"recip of the largest subnormal", SLOT_RECIP, 0x000F'FFFF'FFFF'FFFF, 0, 2, 0, 0x7FD0'0000'0000'0001},
    // Beyond the largest double: rejected instead of overflowing into the host.
    {"recip of 2^-1024", SLOT_RECIP, 0x0004'0000'0000'0000, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},
    {"recip of -2^-1024", SLOT_RECIP, 0x8004'0000'0000'0000, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},
    {"recip of the smallest subnormal", SLOT_RECIP, TINY, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},
    {"recip of the negative smallest subnormal", SLOT_RECIP, MINUS_TINY, 0, 2, 0, MISSING, RC_INVALID_ARGUMENT},

    // Missing values: every NaN and both infinities, before any domain test.
    {"abs of +inf", SLOT_ABS, PLUS_INF, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"abs of a signalling NaN", SLOT_ABS, SIGNALLING_NAN, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"abs of a negative NaN", SLOT_ABS, NEGATIVE_NAN, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"sign of -inf", SLOT_SIGN, MINUS_INF, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"sign of a quiet NaN", SLOT_SIGN, QUIET_NAN, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"sqrt of -inf", SLOT_SQRT, MINUS_INF, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"sqrt of a signalling NaN", SLOT_SQRT, SIGNALLING_NAN, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"sqrt of a negative NaN", SLOT_SQRT, NEGATIVE_NAN, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"recip of +inf", SLOT_RECIP, PLUS_INF, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"recip of a signalling NaN with payload", SLOT_RECIP, PAYLOAD_NAN, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
    {"recip of a quiet NaN", SLOT_RECIP, QUIET_NAN, 0, 2, 0, MISSING, RC_MISSING_OPERAND},
};

}  // namespace

// CASES has static storage, so the returned view stays valid after the call. Its name is local to
// this source, which lets the other case tables use the same one without a clash.
std::span<const Case> value_cases() { return CASES; }

}  // namespace kav::test
