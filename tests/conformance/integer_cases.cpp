// Ceiling, floor, snap to an integer and integer part, with the tolerance
// FUZZ_C = 1.000000000001E-12.
#include "frame/function_table.h"
#include "tests/conformance/cases.h"

namespace kav::test {

namespace {

constexpr std::uint64_t FUZZ_C = 0x3D71'9799'812D'FD69;
constexpr std::uint64_t NEAREST_1E_12 = 0x3D71'9799'812D'EA11;  // 4,952 units below FUZZ_C
constexpr std::uint64_t ONE_PLUS_4503 = 0x3FF0'0000'0000'1197;  // 1 + 4503 * 2^-52: within FUZZ_C of 1
constexpr std::uint64_t ONE_PLUS_4504 = 0x3FF0'0000'0000'1198;  // 1 + 4504 * 2^-52: just beyond it
constexpr std::uint64_t ABOVE_8192 = 0x40C0'0000'0000'0001;     // 8192 + 2^-39
constexpr std::uint64_t TWO_53 = 0x4340'0000'0000'0000;

// One row, all four functions: ceiling, floor, snap, integer part.
#define ROW(name, x, ceil_, floor_, snap_, int_)                               \
    {name " / ceil", SLOT_CEIL, x, 0, 2, 0, ceil_, RC_OK, 0, NEAREST},         \
    {name " / floor", SLOT_FLOOR, x, 0, 2, 0, floor_, RC_OK, 0, NEAREST},      \
    {name " / snap", SLOT_SNAP, x, 0, 2, 0, snap_, RC_OK, 0, NEAREST},         \
    {name " / int", SLOT_INT, x, 0, 2, 0, int_, RC_OK, 0, NEAREST}

// Above 2^53: every double is an integer; the integer part rounds nothing
// and leaves the control word alone.
#define BIG_ROW(name, x)                                                   \
    {name " / ceil", SLOT_CEIL, x, 0, 2, 0, x, RC_OK, 0, NEAREST},         \
    {name " / floor", SLOT_FLOOR, x, 0, 2, 0, x, RC_OK, 0, NEAREST},       \
    {name " / snap", SLOT_SNAP, x, 0, 2, 0, x, RC_OK, 0, NEAREST},         \
    {name " / int", SLOT_INT, x, 0, 2, 0, x, RC_OK, 0, SAME}

#define MISSING_ROW(name, x)                                                        \
    {name " / ceil", SLOT_CEIL, x, 0, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},  \
    {name " / floor", SLOT_FLOOR, x, 0, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME}, \
    {name " / snap", SLOT_SNAP, x, 0, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME},  \
    {name " / int", SLOT_INT, x, 0, 2, 0, MISSING, RC_MISSING_OPERAND, 0, SAME}

constexpr Case CASES[] = {
    // Zeros and values within the tolerance of zero: the signs of zero.
    ROW("+0", PLUS_ZERO, MINUS_ZERO, PLUS_ZERO, PLUS_ZERO, MINUS_ZERO),
    ROW("-0", MINUS_ZERO, MINUS_ZERO, PLUS_ZERO, PLUS_ZERO, MINUS_ZERO),
    ROW("FUZZ_C", FUZZ_C, PLUS_ZERO, PLUS_ZERO, PLUS_ZERO, PLUS_ZERO),
    ROW("-FUZZ_C", FUZZ_C | MINUS_ZERO, MINUS_ZERO, PLUS_ZERO, PLUS_ZERO, MINUS_ZERO),
    ROW("nearest 1E-12", NEAREST_1E_12, MINUS_ZERO, PLUS_ZERO, PLUS_ZERO, PLUS_ZERO),
    ROW("smallest subnormal", TINY, MINUS_ZERO, PLUS_ZERO, PLUS_ZERO, PLUS_ZERO),
    ROW("negative smallest subnormal", MINUS_TINY, MINUS_ZERO, PLUS_ZERO, PLUS_ZERO, MINUS_ZERO),
    ROW("0.5", D(0.5), D(1.0), PLUS_ZERO, D(0.5), PLUS_ZERO),
    ROW("-0.5", D(-0.5), MINUS_ZERO, D(-1.0), D(-0.5), MINUS_ZERO),
    ROW("0.7", D(0.7), D(1.0), PLUS_ZERO, D(0.7), PLUS_ZERO),
    ROW("-0.7", D(-0.7), MINUS_ZERO, D(-1.0), D(-0.7), MINUS_ZERO),
    ROW("-0.2", D(-0.2), MINUS_ZERO, D(-1.0), D(-0.2), MINUS_ZERO),

    // Representation error is absorbed; a little more is not.
    ROW("2.9999999999995", D(2.9999999999995), D(3.0), D(3.0), D(3.0), D(3.0)),
    ROW("-2.9999999999995", D(-2.9999999999995), D(-3.0), D(-3.0), D(-3.0), D(-3.0)),
    ROW("1 + 4503 ulp", ONE_PLUS_4503, D(1.0), D(1.0), D(1.0), D(1.0)),
    ROW("1 + 4504 ulp", ONE_PLUS_4504, D(2.0), D(1.0), ONE_PLUS_4504, D(1.0)),
    ROW("-(1 + 4504 ulp)", ONE_PLUS_4504 | MINUS_ZERO, D(-1.0), D(-2.0), ONE_PLUS_4504 | MINUS_ZERO, D(-1.0)),
    ROW("0.999999999999", D(0.999999999999), D(1.0), D(1.0), D(1.0), D(1.0)),
    ROW("-0.999999999999", D(-0.999999999999), D(-1.0), D(-1.0), D(-1.0), D(-1.0)),
    ROW("2.5", D(2.5), D(3.0), D(2.0), D(2.5), D(2.0)),
    ROW("-2.5", D(-2.5), D(-2.0), D(-3.0), D(-2.5), D(-2.0)),

    // The tolerance is absolute: it matters only below 8192.
    ROW("4096 + 2^-40", D(4096.0 + 0x1p-40), D(4096.0), D(4096.0), D(4096.0), D(4096.0)),
    ROW("8192 + 2^-39", ABOVE_8192, D(8193.0), D(8192.0), ABOVE_8192, D(8192.0)),
    ROW("-(8192 + 2^-39)", ABOVE_8192 | MINUS_ZERO, D(-8192.0), D(-8193.0), ABOVE_8192 | MINUS_ZERO, D(-8192.0)),
    ROW("1E15 + 0.125", D(1e15 + 0.125), D(1e15 + 1), D(1e15), D(1e15 + 0.125), D(1e15)),
    ROW("2^53", TWO_53, TWO_53, TWO_53, TWO_53, TWO_53),
    BIG_ROW("2^53 + 2", TWO_53 + 1),
    BIG_ROW("-(2^53 + 2)", (TWO_53 + 1) | MINUS_ZERO),
    BIG_ROW("1E300", D(1e300)),
    BIG_ROW("-1E300", D(-1e300)),
    BIG_ROW("largest double", 0x7FEF'FFFF'FFFF'FFFF),

    // Missing values fail before any arithmetic and leave the word alone.
    MISSING_ROW("+inf", PLUS_INF),
    MISSING_ROW("-inf", MINUS_INF),
    MISSING_ROW("quiet NaN", QUIET_NAN),
    MISSING_ROW("signalling NaN", SIGNALLING_NAN),
    MISSING_ROW("negative NaN", NEGATIVE_NAN),
};

#undef ROW
#undef BIG_ROW
#undef MISSING_ROW

}  // namespace

std::span<const Case> integer_cases() { return CASES; }

}  // namespace kav::test
