// Remainder of truncated division.
#include "frame/function_table.h"
#include "tests/conformance/cases.h"

namespace kav::test {

namespace {

// Fits only rows that succeed with two arguments: the count is fixed at 2, the flag byte is 0
// before and after, and the expected control is NEAREST. A row that needs another count, a nonzero
// flag byte or a failure status has to be written out in full, as the later ones are.
#define MOD(name, x, y, result) {name, SLOT_MOD, x, y, 2, 0, result, RC_OK, 0, NEAREST}

// Extended precision decides several rows. The double 0.1 lies slightly above 1/10, so 1 / 0.1 is
// about 10 - 5.6E-16: 64 bits hold that and truncate to 9, where a double would round to 10 and
// leave 0. For 6.7E19 mod 7 the quotient ends in 4/7 and rounds up to the next integer; the
// product, 3 too large, rounds to a multiple of 4, so the result is -4 instead of 4. In the
// zero-divisor rows bit 0 of the flag byte starts clear, so a function that set it would turn 0x40
// into 0x41 and fail.
constexpr Case CASES[] = {
    // Small quotients: the exact remainder, with the sign of x.
    MOD("7 mod 3", D(7), D(3), D(1.0)),
    MOD("-7 mod 3", D(-7), D(3), D(-1.0)),
    MOD("7 mod -3", D(7), D(-3), D(1.0)),
    MOD("-7 mod -3", D(-7), D(-3), D(-1.0)),
    MOD("5.5 mod 2", D(5.5), D(2), D(1.5)),
    MOD("2047.5 mod 1", D(2047.5), D(1), D(0.5)),
    MOD("2 mod 3", D(2), D(3), D(2.0)),
    MOD("-2 mod 3", D(-2), D(3), D(-2.0)),
    MOD("0.5 mod 0.1", D(0.5), D(0.1), D(0.09999999999999998)),
    MOD("1 mod 0.1: the 64-bit quotient stays below 10", D(1), D(0.1), D(0.09999999999999995)),
    MOD("-1 mod 0.1", D(-1), D(0.1), D(-0.09999999999999995)),
    // Zero results are +0, whatever the signs.
    MOD("-6 mod 3", D(-6), D(3), PLUS_ZERO),
    MOD("6 mod -3", D(6), D(-3), PLUS_ZERO),
    MOD("-0 mod 3", MINUS_ZERO, D(3), PLUS_ZERO),
    MOD("0 mod -3", PLUS_ZERO, D(-3), PLUS_ZERO),
    MOD("-0 mod -3", MINUS_ZERO, D(-3), PLUS_ZERO),
    // Subnormal operands.
    MOD("smallest subnormal mod 3", TINY, D(3), TINY),
    MOD("negative smallest subnormal mod 3", MINUS_TINY, D(3), MINUS_TINY),
    MOD("3 mod smallest subnormal", D(3), TINY, PLUS_ZERO),
    MOD("largest subnormal mod smallest subnormal", LARGEST_SUBNORMAL, TINY, PLUS_ZERO),
    MOD("largest subnormal mod 2^-1060", LARGEST_SUBNORMAL, D(0x1p-1060), D(0x1p-1060 - 0x1p-1074)),
    // Large quotients: the product's rounding shows, as hosts have always seen.
    MOD("1000 mod 0.1", D(1000), D(0.1), D(0.09999999999994447)),
    MOD("1E20 mod 3", D(1e20), D(3), PLUS_ZERO),
    MOD("1E300 mod 1E-300", D(1e300), D(1e-300), PLUS_ZERO),
    MOD("6.7E19 mod 7", D(6.7e19), D(7), D(-4.0)),
    MOD("5.5E20 mod 7", D(5.5e20), D(7), D(-32.0)),
    MOD("largest double mod 1", 0x7FEF'FFFF'FFFF'FFFF, D(1), PLUS_ZERO),
    MOD("1 mod largest double", D(1), 0x7FEF'FFFF'FFFF'FFFF, D(1.0)),

    // An argument count of 1 still reads both operands.
    {"7 mod 3, count 1", SLOT_MOD, D(7), D(3), 1, 0, D(1.0), RC_OK, 0, NEAREST},
    {"7 mod 3, count 0", SLOT_MOD, D(7), D(3), 0, 0, D(1.0), RC_OK, 0, NEAREST},

    // Failures: missing tests first, then the zero divisor; never a flag.
    {"1 mod +0", SLOT_MOD, D(1), PLUS_ZERO, 2, 0x40, MISSING, RC_INVALID_ARGUMENT, 0x40, SAME},
    {"1 mod -0", SLOT_MOD, D(1), MINUS_ZERO, 2, 0x00, MISSING, RC_INVALID_ARGUMENT, 0x00, SAME},
    {"0 mod 0", SLOT_MOD, PLUS_ZERO, PLUS_ZERO, 2, 0xFE, MISSING, RC_INVALID_ARGUMENT, 0xFE, SAME},
    {"missing mod 0", SLOT_MOD, QUIET_NAN, PLUS_ZERO, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},
    {"signalling NaN mod 3", SLOT_MOD, SIGNALLING_NAN, D(3), 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},
    {"1 mod +inf", SLOT_MOD, D(1), PLUS_INF, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},
    {"1 mod -inf", SLOT_MOD, D(1), MINUS_INF, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},
    {"1 mod a signalling NaN", SLOT_MOD, D(1), SIGNALLING_NAN, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},
    {"-inf mod NaN", SLOT_MOD, MINUS_INF, NEGATIVE_NAN, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},
};

#undef MOD

}  // namespace

// The span takes its length from the array, so a new row needs no count changed, and the array's
// static storage keeps the view valid.
std::span<const Case> remainder_cases() { return CASES; }

}  // namespace kav::test
