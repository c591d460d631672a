// Rounding to a unit, in both forms. In the one-argument form the second
// argument pointer is unreadable: the function must not touch it.
#include "frame/function_table.h"
#include "tests/conformance/cases.h"

namespace kav::test {

namespace {

constexpr std::uint64_t TWO_49 = 0x4300'0000'0000'0000;
constexpr std::uint64_t UNIT_1E_5 = 0x3EE4'F8B5'88E3'68F1;  // the double nearest 1E-5
constexpr std::uint64_t THREE_E_5 = 0x3EFF'7510'4D55'1D69;  // the double nearest 3E-5

// One argument: u = 1, second_arg never read.
#define ONE(name, x, result, control) {name, SLOT_ROUND, x, 0, 1, 0, result, RC_OK, 0, control, true}
// Two arguments.
#define TWO(name, x, u, result, control) {name, SLOT_ROUND, x, u, 2, 0, result, RC_OK, 0, control}

constexpr Case CASES[] = {
    // One-argument form: halves away from zero, with a relative tolerance.
    ONE("2.5", D(2.5), D(3.0), NEAREST),
    ONE("-2.5", D(-2.5), D(-3.0), NEAREST),
    ONE("0.5", D(0.5), D(1.0), NEAREST),
    ONE("0.49", D(0.49), PLUS_ZERO, NEAREST),
    ONE("-0.3 keeps its sign", D(-0.3), MINUS_ZERO, NEAREST),
    ONE("-0 is not negative", MINUS_ZERO, PLUS_ZERO, NEAREST),
    ONE("+0", PLUS_ZERO, PLUS_ZERO, NEAREST),
    ONE("2.4999999999999: within the tolerance of the half", D(2.4999999999999), D(3.0), NEAREST),
    ONE("2.49999999999: outside it", D(2.49999999999), D(2.0), NEAREST),
    ONE("1000000.4999995: tolerance capped at 1E-6", D(1000000.4999995), D(1000001.0), NEAREST),
    ONE("1000000.499999: short of the half by more", D(1000000.499999), D(1000000.0), NEAREST),
    ONE("2^49 - 0.5: tolerant rounding up to 2^49", D(562949953421311.5), D(562949953421312.0), NEAREST),
    ONE("2^49: tolerant rounding at the bound", TWO_49, TWO_49, NEAREST),
    // Between 2^49 and 2^53 the fraction decides, and the word is left alone.
    ONE("2^49 + 0.5: half up", D(562949953421312.5), D(562949953421313.0), SAME),
    ONE("2^49 + 0.375", D(562949953421312.375), D(562949953421312.0), SAME),
    ONE("-(2^49 + 0.5)", D(-562949953421312.5), D(-562949953421313.0), SAME),
    ONE("2^51 + 0.5", D(2251799813685248.5), D(2251799813685249.0), SAME),
    ONE("2^52 - 0.5", D(4503599627370495.5), D(4503599627370496.0), SAME),
    // From 2^53 on x comes back unchanged.
    ONE("2^53", D(9007199254740992.0), D(9007199254740992.0), SAME),
    ONE("1E300", D(1e300), D(1e300), SAME),
    ONE("-1E300", D(-1e300), D(-1e300), SAME),
    ONE("smallest subnormal", TINY, PLUS_ZERO, NEAREST),
    ONE("negative smallest subnormal", MINUS_TINY, MINUS_ZERO, NEAREST),

    // Two-argument form.
    TWO("2.5 to 1", D(2.5), D(1), D(3.0), NEAREST),
    TWO("2^49 + 0.5 to 1", D(562949953421312.5), D(1), D(562949953421313.0), SAME),
    // The unit 0.01 divides by 100.
    TWO("1.2345 to 0.01", D(1.2345), D(0.01), 0x3FF3'AE14'7AE1'47AE, NEAREST),
    TWO("1.235 to 0.01", D(1.235), D(0.01), D(1.24), NEAREST),
    TWO("2.675 to 0.01: the tolerance rounds it up", D(2.675), D(0.01), 0x4005'70A3'D70A'3D71, NEAREST),
    TWO("-2.675 to 0.01", D(-2.675), D(0.01), D(-2.68), NEAREST),
    TWO("1.005 to 0.01", D(1.005), D(0.01), D(1.01), NEAREST),
    TWO("0.35 to 0.01", D(0.35), D(0.01), D(0.35), NEAREST),
    TWO("0.004 to 0.01", D(0.004), D(0.01), PLUS_ZERO, NEAREST),
    TWO("-0.004 to 0.01", D(-0.004), D(0.01), MINUS_ZERO, NEAREST),
    TWO("2^60 to 0.01: the unit is too small to matter", D(0x1p60), D(0.01), D(0x1p60), SAME),
    // Units below 1 that are reciprocals of integers divide by them.
    TWO("3.3 to 0.1", D(3.3), D(0.1), 0x400A'6666'6666'6666, NEAREST),
    TWO("1.25 to 0.1", D(1.25), D(0.1), 0x3FF4'CCCC'CCCC'CCCD, NEAREST),
    TWO("0.15 to 0.1", D(0.15), D(0.1), D(0.2), NEAREST),
    TWO("-0.35 to 0.1", D(-0.35), D(0.1), D(-0.4), NEAREST),
    TWO("0.125 to 0.25: a quotient of exactly 0.5 rounds up", D(0.125), D(0.25), D(0.25), NEAREST),
    TWO("0.375 to 0.25", D(0.375), D(0.25), D(0.5), NEAREST),
    TWO("1.1 to 0.25", D(1.1), D(0.25), D(1.0), NEAREST),
    TWO("0.1234567890123456 to 1E-15", D(0.1234567890123456), D(1e-15), D(0.123456789012346), NEAREST),
    TWO("1.5E-15 to 1E-15", D(1.5e-15), D(1e-15), D(2e-15), NEAREST),
    TWO("3E-5 to 1E-5", THREE_E_5, UNIT_1E_5, THREE_E_5, NEAREST),
    TWO("3E-5 to 1E-5 - 10 ulp", THREE_E_5, UNIT_1E_5 - 10, THREE_E_5, NEAREST),
    TWO("3E-5 to 1E-5 - 1 ulp", THREE_E_5, UNIT_1E_5 - 1, THREE_E_5, NEAREST),
    TWO("3E-5 to 1E-5 + 1 ulp", THREE_E_5, UNIT_1E_5 + 1, THREE_E_5, NEAREST),
    TWO("3E-5 to 1E-5 + 10 ulp", THREE_E_5, UNIT_1E_5 + 10, THREE_E_5, NEAREST),
    TWO("3E-5 to 1E-5 + 11 ulp: outside the reciprocal test", THREE_E_5, UNIT_1E_5 + 11, 0x3EFF'7510'4D55'1D7A,
        NEAREST),
    TWO("2^47 + 0.5 to 0.5: the half stays", D(140737488355328.5), D(0.5), D(140737488355328.5), NEAREST),
    TWO("2^48 + 0.5 to 0.5: snapped to an integer", D(281474976710656.5), D(0.5), D(281474976710657.0), NEAREST),
    // Integer units above 1 multiply, with no clean-up.
    TWO("7 to 5", D(7), D(5), D(5.0), NEAREST),
    TWO("7.5 to 5", D(7.5), D(5), D(10.0), NEAREST),
    TWO("-12.5 to 5", D(-12.5), D(5), D(-15.0), NEAREST),
    TWO("2 to 5", D(2), D(5), PLUS_ZERO, NEAREST),
    TWO("8719048463407814 to 3: a count with more bits than a double", D(8719048463407814.0), D(3),
        D(8719048463407815.0), NEAREST),
    // Other units multiply and clean up to four decimal places.
    TWO("3.75 to 2.5", D(3.75), D(2.5), D(5.0), NEAREST),
    TWO("3.2 to 1.1", D(3.2), D(1.1), 0x400A'6666'6666'6666, NEAREST),
    TWO("1 to 0.3", D(1), D(0.3), 0x3FEC'CCCC'CCCC'CCCD, NEAREST),
    TWO("1 to 0.07", D(1), D(0.07), D(0.98), NEAREST),
    TWO("-1 to 0.07", D(-1), D(0.07), D(-0.98), NEAREST),
    // Units at the edges of the range.
    TWO("1E20 to 0.001: the unit is too small to matter", D(1e20), D(0.001), D(1e20), SAME),
    TWO("-1E20 to 0.001", D(-1e20), D(0.001), D(-1e20), SAME),
    TWO("1E-300 to 2^-1022, the smallest unit", D(1e-300), 0x0010'0000'0000'0000, 0x01A5'6E1F'C000'0000, NEAREST),
    TWO("1.4E308 to 1E308", D(1.4e308), D(1e308), D(1e308), NEAREST),
    TWO("1.45E308 to 1E308", D(1.45e308), D(1e308), D(1e308), NEAREST),
    TWO("largest double to itself: the largest multiple that fits", 0x7FEF'FFFF'FFFF'FFFF, 0x7FEF'FFFF'FFFF'FFFF,
        0x7FEF'FFFF'FFFF'FFFF, NEAREST),

    // A multiple beyond the double range is rejected, not stored as an overflow.
    {"1.7E308 to 1E308", SLOT_ROUND, D(1.7e308), D(1e308), 2, 0x20, MISSING, RC_INVALID_ARGUMENT, 0x21, NEAREST},
    {"1.5E308 to 1E308", SLOT_ROUND, D(1.5e308), D(1e308), 2, 0, MISSING, RC_INVALID_ARGUMENT, 0x01, NEAREST},
    // A multiple exactly halfway between the largest double and 2^1024 stores as 2^1024.
    {"largest double to (2^1024 - 2^970) / 3", SLOT_ROUND, 0x7FEF'FFFF'FFFF'FFFF, 0x7FD5'5555'5555'5555, 2, 0,
     MISSING, RC_INVALID_ARGUMENT, 0x01, NEAREST},
    {"-largest double to (2^1024 - 2^970) / 3", SLOT_ROUND, 0xFFEF'FFFF'FFFF'FFFF, 0x7FD5'5555'5555'5555, 2, 0,
     MISSING, RC_INVALID_ARGUMENT, 0x01, NEAREST},
    {"-1.7E308 to 1E308", SLOT_ROUND, D(-1.7e308), D(1e308), 2, 0, MISSING, RC_INVALID_ARGUMENT, 0x01, NEAREST},

    // Argument counts other than 1 select the two-argument form.
    {"2.675 to 0.01, count 0", SLOT_ROUND, D(2.675), D(0.01), 0, 0, D(2.68), RC_OK, 0, NEAREST},
    {"2.675 to 0.01, count 3", SLOT_ROUND, D(2.675), D(0.01), 3, 0, D(2.68), RC_OK, 0, NEAREST},
    {"2.675 to 0.01, count -1", SLOT_ROUND, D(2.675), D(0.01), -1, 0, D(2.68), RC_OK, 0, NEAREST},

    // Failures: x first (the unit unread), then a missing unit, then its range.
    {"missing x, unit 0: the unit is not read", SLOT_ROUND, QUIET_NAN, PLUS_ZERO, 2, 0, MISSING, RC_MISSING_OPERAND, 0,
     SAME, true},
    {"missing x, one argument", SLOT_ROUND, MINUS_INF, 0, 1, 0, MISSING, RC_MISSING_OPERAND, 0, SAME, true},
    {"1 to +inf", SLOT_ROUND, D(1), PLUS_INF, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},
    {"1 to -inf: missing before out of range", SLOT_ROUND, D(1), MINUS_INF, 2, 0x10, MISSING, RC_MISSING_OPERAND, 0x10,
     SAME},
    {"1 to a NaN", SLOT_ROUND, D(1), SIGNALLING_NAN, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},
    {"1 to +0", SLOT_ROUND, D(1), PLUS_ZERO, 2, 0, MISSING, RC_INVALID_ARGUMENT, 0x01, SAME},
    {"1 to -0", SLOT_ROUND, D(1), MINUS_ZERO, 2, 0x80, MISSING, RC_INVALID_ARGUMENT, 0x81, SAME},
    {"1 to -1", SLOT_ROUND, D(1), D(-1), 2, 0xFE, MISSING, RC_INVALID_ARGUMENT, 0xFF, SAME},
    {"1 to the smallest subnormal", SLOT_ROUND, D(1), TINY, 2, 0x01, MISSING, RC_INVALID_ARGUMENT, 0x01, SAME},
    {"1 to the largest subnormal", SLOT_ROUND, D(1), LARGEST_SUBNORMAL, 2, 0x5A, MISSING, RC_INVALID_ARGUMENT, 0x5B,
     SAME},
};

#undef ONE
#undef TWO

}  // namespace

std::span<const Case> round_cases() { return CASES; }

}  // namespace kav::test
