// Self-test of the reference model: what only it checks. The conformance
// tables and the worst cases run against the model in reference_conformance;
// here are the store rounding on its own, the contract shared by all
// functions, the examples the tables do not have (by the bits of the doubles
// involved), and property checks against exact arithmetic where the
// functions promise exact results.
#include "reference.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "catalog/functions.h"

namespace {

using kav::ref::Call;
using kav::ref::evaluate;
using kav::ref::Outcome;

constexpr uint32_t kOk = kav::ref::kStatusOk;
constexpr uint32_t kMissingOperand = kav::ref::kStatusMissingOperand;
constexpr uint32_t kInvalid = kav::ref::kStatusInvalidArgument;

using enum kav::Slot;  // the slots of catalog/functions.h

// The host's standard missing value in most tests: a NaN with a payload, so a
// result that is merely "some NaN" does not pass.
constexpr uint64_t kHostMissing = 0xFFF80000DEADBEEFULL;

constexpr uint64_t kPlusZero = 0x0000000000000000ULL;
constexpr uint64_t kMinusZero = 0x8000000000000000ULL;
constexpr uint64_t kMinSubnormal = 0x0000000000000001ULL;
constexpr uint64_t kMinSubnormalNeg = 0x8000000000000001ULL;
constexpr uint64_t kMaxSubnormal = 0x000FFFFFFFFFFFFFULL;
constexpr uint64_t kMinNormal = 0x0010000000000000ULL;
constexpr uint64_t kMaxDouble = 0x7FEFFFFFFFFFFFFFULL;
constexpr uint64_t kPlusInf = 0x7FF0000000000000ULL;
constexpr uint64_t kMinusInf = 0xFFF0000000000000ULL;
constexpr uint64_t kQuietNaN = 0x7FF8000000000000ULL;
constexpr uint64_t kSignallingNaN = 0x7FF0000000000001ULL;
// The top fraction bit is clear here (0xFFF4, not 0xFFF8), so this is a signalling NaN as well as
// a negative one; the low bits are a payload that must not leak into a result.
constexpr uint64_t kNegativeNaNPayload = 0xFFF4000012345678ULL;
// The tolerance the integer tests compare against, given by its bits so that no decimal conversion
// comes between it and the checks. Its exponent field 0x3D7 places it between 2^-40 and 2^-39.
constexpr uint64_t kFuzzC = 0x3D719799812DFD69ULL;

// Marks "the operand itself" in the tables.
constexpr uint64_t kItself = 0xFFFFFFFFFFFFFFFFULL;

// A bit copy keeps the sign of zero and NaN payloads, which a numeric conversion or comparison
// would lose.
uint64_t bits(double d) { return std::bit_cast<uint64_t>(d); }
double value(uint64_t b) { return std::bit_cast<double>(b); }
// Flips the sign bit as an integer, so it works for zeros, infinities and NaNs without any
// arithmetic.
uint64_t neg(uint64_t b) { return b ^ 0x8000000000000000ULL; }

// Bits with a readable failure message (hex and value).
struct Bits {
    uint64_t v;
    // Equality is on the integer, so a NaN equals itself and +0.0 differs from -0.0, the opposite
    // of comparing doubles. Wrap both sides of an expectation in Bits wherever those cases matter.
    bool operator==(const Bits&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Bits. Seventeen significant digits identify a double uniquely.
void PrintTo(const Bits& b, std::ostream* os) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%016llX (%.17g)", static_cast<unsigned long long>(b.v), value(b.v));
    *os << text;
}

// The defaults are the two-argument form with a clear flags byte. The host's missing value is
// fixed to kHostMissing here; a test that varies it has to call evaluate itself.
Outcome run(int slot, uint64_t x, uint64_t y = 0, int32_t arg_count = 2, uint8_t flags = 0) {
    return evaluate(Call{static_cast<unsigned>(slot), x, y, arg_count, flags}, kHostMissing);
}

std::string hex(uint64_t b) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(b));
    return text;
}

// ---------------------------------------------------------------------------
// Store rounding: extended value to double.

// Independent integer implementation of "round m * 2^e to the nearest double,
// ties to even, subnormals included".
uint64_t round_by_integers(bool negative, uint64_t m, int e) {
    const uint64_t sign = negative ? 0x8000000000000000ULL : 0;
    // Zero has to leave early: it has no leading bit, so top would come out as -1. Its sign is
    // kept.
    if (m == 0) return sign;
    const int top = 63 - std::countl_zero(m);  // m in [2^top, 2^(top+1))
    const int exponent = e + top;              // value in [2^exponent, 2^(exponent+1))
    // A normal result has its last place 52 binary places below its leading bit; the floor of
    // -1074 makes subnormals lose precision instead. For 1.0 given as 2^63 * 2^-63, exponent is 0,
    // q is -52 and shift is 11.
    int q = std::max(exponent - 52, -1074);    // exponent of the target's last place
    const int shift = q - e;
    uint64_t k;  // the value in units of 2^q, rounded
    if (shift <= 0) {
        // Since q is at least exponent - 52, the left shift is at most 52 - top, so k stays below
        // 2^53 and no bit is lost.
        k = m << -shift;  // exact, below 2^53
    } else if (shift > 64) {
        // With shift at 65 or more, half a last place is at least 2^64 in units of 2^e, more than
        // any 64-bit m, so the value rounds to zero.
        k = 0;  // below half of the last place
    } else {
        // Shifting a 64-bit integer by 64 is undefined in C++, so that case is spelled out:
        // nothing is left in k and all of m is remainder. For m = 2^63 and e = -1138 the remainder
        // equals half, k is even, and the result is zero.
        k = shift == 64 ? 0 : m >> shift;
        const uint64_t rest = shift == 64 ? m : m & ((uint64_t{1} << shift) - 1);
        const uint64_t half = uint64_t{1} << (shift - 1);
        // A tie goes up only when k is odd. For m = 0x8000000000000C00 and e = -63, k is 2^52 + 1
        // and the remainder 0x400 is exactly half, so k becomes 2^52 + 2.
        if (rest > half || (rest == half && (k & 1) != 0)) ++k;
    }
    // Rounding up can carry into a 54th bit. Halving 2^53 is exact, and q moves up to match. For
    // 0xFFFFFFFFFFFFFC00 * 2^960 this takes q from 971 to 972, which gives a biased exponent of
    // 2047 below, hence infinity.
    if (k == (uint64_t{1} << 53)) {
        k >>= 1;
        ++q;
    }
    // k can be this small only when q was held at -1074, so k is already the fraction field with a
    // zero exponent field. A subnormal that rounds up to exactly 2^52 falls through instead and
    // gets biased exponent 1, the smallest normal.
    if (k < (uint64_t{1} << 52)) return sign | k;  // subnormal or zero
    // Here k lies in [2^52, 2^53), so the value's exponent is q + 52. The bias is added after the
    // carry step because that step may change q.
    const int biased = q + 52 + 1023;
    if (biased >= 2047) return sign | 0x7FF0000000000000ULL;
    // The mask drops the leading bit of k, which the format leaves implicit.
    return sign | (static_cast<uint64_t>(biased) << 52) | (k & 0x000FFFFFFFFFFFFFULL);
}

// One stored value, (-1)^negative * significand * 2^exponent, with the bits of the double it must
// become. The significand need not have its top bit set.
struct StoreCase {
    const char* what;
    bool negative;
    uint64_t significand;
    int exponent;
    uint64_t expected;
};

TEST(StoreRounding, NearestDoubleTiesToEvenWithSubnormals) {
    const StoreCase cases[] = {
        {"smallest subnormal exact", false, 1, -1074, 0x1},
        {"half the smallest subnormal ties to zero", false, 1, -1075, 0x0},
        {"half the smallest subnormal, negative, gives -0.0", true, 1, -1075, kMinusZero},
        {"just above half the smallest subnormal", false, 0x8000000000000001ULL, -1075 - 63, 0x1},
        {"just below half the smallest subnormal", false, 0x7FFFFFFFFFFFFFFFULL, -1075 - 63, 0x0},
        {"one and a half subnormal units tie to two", false, 3, -1075, 0x2},
        {"one and a quarter subnormal units", false, 5, -1076, 0x1},
        // 52-bit subnormal target: a 53-bit first rounding would turn this
        // value just above a tie into an exact tie and round it down.
        {"no double rounding below 2^-1022", false, 0x8000000000000801ULL, -1023 - 63, 0x0008000000000001ULL},
        {"subnormal tie to even (down)", false, 0x8000000000000800ULL, -1023 - 63, 0x0008000000000000ULL},
        {"subnormal tie to even (up)", false, 0x8000000000001800ULL, -1023 - 63, 0x0008000000000002ULL},
        {"rounds up into the smallest normal", false, 0xFFFFFFFFFFFFFFFFULL, -1022 - 64, kMinNormal},
        {"largest subnormal exact", false, kMaxSubnormal, -1074, kMaxSubnormal},
        {"normal tie to even (down)", false, 0x8000000000000400ULL, -63, 0x3FF0000000000000ULL},
        {"normal tie to even (up)", false, 0x8000000000000C00ULL, -63, 0x3FF0000000000002ULL},
        {"normal just above a tie", false, 0x8000000000000401ULL, -63, 0x3FF0000000000001ULL},
        {"largest double exact", false, 0x1FFFFFFFFFFFFFULL, 971, kMaxDouble},
        {"just below 2^1024 - 2^970 stays finite", false, 0xFFFFFFFFFFFFFBFFULL, 960, kMaxDouble},
        {"2^1024 - 2^970 overflows", false, 0xFFFFFFFFFFFFFC00ULL, 960, kPlusInf},
        {"negative overflow", true, 0xFFFFFFFFFFFFFFFFULL, 960, kMinusInf},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Bits{kav::ref::store_as_double(c.negative, c.significand, c.exponent)}, Bits{c.expected});
        // The integer rounding is held to the same literal answers, because the random test below
        // uses it as its yardstick.
        EXPECT_EQ(Bits{round_by_integers(c.negative, c.significand, c.exponent)}, Bits{c.expected});
    }
}

TEST(StoreRounding, AgreesWithIntegerRoundingAcrossTheRange) {
    // A fixed seed repeats the same generator sequence on each run, so a failure can be
    // reproduced.
    std::mt19937_64 rng(20240601);
    // Low significand bits biased toward ties and near-ties.
    const uint64_t tails[] = {0, 0x400, 0x401, 0x3FF, 0x800, 0x801, 0x7FF, 0xC00};
    // Ranges for e, not for the value: with a full 64-bit significand the leading bit is 63 places
    // higher. The first band therefore runs from below half the smallest subnormal into the normal
    // range, and the last crosses the overflow limit, since e = 961 already means 2^1024 or more.
    const int bands[][2] = {{-1150, -1000}, {-80, 80}, {950, 962}};
    for (const auto& band : bands) {
        std::uniform_int_distribution<int> exponent(band[0], band[1]);
        for (int i = 0; i < 20000; ++i) {
            uint64_t m = rng() | 0x8000000000000000ULL;
            // A full significand loses 11 bits in the normal range, so a tail of 0x400 is a tie
            // with an even neighbour below, 0xC00 a tie with an odd one, and 0x3FF and 0x401 sit
            // just beside a tie. Only even i gets here, so i / 2 steps through all eight tails.
            if (i % 2 == 0) m = (m & ~0xFFFULL) | tails[(i / 2) % 8];
            // About a quarter of the values are shortened, which covers significands without a top
            // bit. The shift is at most 63 and the top bit was set, so m stays nonzero.
            m >>= (rng() % 4 == 0) ? rng() % 64 : 0;
            const int e = exponent(rng);
            const bool negative = (rng() & 1) != 0;
            ASSERT_EQ(Bits{kav::ref::store_as_double(negative, m, e)}, Bits{round_by_integers(negative, m, e)})
                << "m=" << hex(m) << " e=" << e;
        }
    }
}

// ---------------------------------------------------------------------------
// Missing values and the contract shared by all functions.

TEST(MissingValues, EveryFunctionYieldsTheHostMissingValue) {
    const uint64_t missing[] = {kPlusInf, kMinusInf, kQuietNaN, kSignallingNaN, kNegativeNaNPayload,
                                0x7FFFFFFFFFFFFFFFULL};
    // Two different host values show that the result is taken from the argument. The second has
    // its quiet bit clear, so it survives only if it is copied as bits and not passed through
    // floating-point arithmetic.
    const uint64_t host_values[] = {kHostMissing, 0x7FF00000000000A5ULL};
    for (const kav::FunctionInfo& f : kav::FUNCTIONS) {
        const int slot = static_cast<int>(f.slot);
        for (uint64_t x : missing) {
            for (uint64_t host : host_values) {
                SCOPED_TRACE("slot " + std::to_string(slot) + " x " + hex(x));
                // The second operand is -0.0, which is an invalid divisor, unit or length, so
                // getting the missing status proves that x is tested first. Bit 0 of 0xA6 is
                // clear, so a flag set by mistake would show.
                const Outcome out = evaluate(Call{f.slot, x, kMinusZero, 2, 0xA6}, host);
                EXPECT_EQ(out.status, kMissingOperand);
                EXPECT_EQ(Bits{out.result}, Bits{host});
                EXPECT_EQ(out.flags, 0xA6);
                EXPECT_EQ(out.y_read, slot == SLOT_MOD);  // the remainder reads both operands first
                EXPECT_FALSE(out.rounding_step);
                EXPECT_EQ(out.service_length, 0);
            }
        }
    }
}

TEST(MissingValues, ExtremeFiniteValuesAreNotMissing) {
    for (uint64_t x : {kMaxDouble, neg(kMaxDouble), kMinSubnormal, kMinusZero}) {
        SCOPED_TRACE(hex(x));
        const Outcome out = run(SLOT_ABS, x);
        EXPECT_EQ(out.status, kOk);
        EXPECT_EQ(Bits{out.result}, Bits{x & 0x7FFFFFFFFFFFFFFFULL});
    }
}

TEST(MissingValues, MissingSecondOperand) {
    struct Case {
        int slot;
        uint64_t x, y;
        uint32_t status;
        uint8_t flags_after;
    };
    // A missing divisor or unit reports a missing operand and leaves the flags byte as it was,
    // while a missing length reports an invalid argument and sets bit 0, turning 0x40 into 0x41.
    const Case cases[] = {
        {SLOT_MOD, bits(1.0), kPlusInf, kMissingOperand, 0x40},
        {SLOT_MOD, bits(1.0), kQuietNaN, kMissingOperand, 0x40},
        {SLOT_MOD, bits(1.0), kSignallingNaN, kMissingOperand, 0x40},
        {SLOT_MOD, kQuietNaN, kPlusZero, kMissingOperand, 0x40},  // missing tests come before the zero divisor
        {SLOT_ROUND, bits(1.0), kPlusInf, kMissingOperand, 0x40},
        {SLOT_ROUND, bits(1.0), kNegativeNaNPayload, kMissingOperand, 0x40},
        {SLOT_TRUNC_LEN, bits(1.0), kPlusInf, kInvalid, 0x41},  // a missing length is an invalid argument
        {SLOT_TRUNC_LEN, bits(1.0), kMinusInf, kInvalid, 0x41},
        {SLOT_TRUNC_LEN, bits(1.0), kQuietNaN, kInvalid, 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot) + " y " + hex(c.y));
        const Outcome out = run(c.slot, c.x, c.y, 2, 0x40);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(Bits{out.result}, Bits{kHostMissing});
        EXPECT_EQ(out.flags, c.flags_after);
        // This holds for every row: x is finite in all but one of them, and that one is a
        // remainder, which reads y whatever x is.
        EXPECT_TRUE(out.y_read);
        EXPECT_FALSE(out.rounding_step);
    }
}

// ---------------------------------------------------------------------------
// Absolute value, sign, square root, reciprocal.

struct ValueCase {
    const char* what;
    int slot;
    uint64_t x;
    uint32_t status;
    uint64_t expected;  // ignored on failure
};

TEST(ValueFunctions, Examples) {
    const ValueCase cases[] = {
        {"sign -largest double", SLOT_SIGN, neg(kMaxDouble), kOk, bits(-1.0)},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The second operand is a NaN on purpose: a single-value function that looked at it would
        // be likely to fail the status or result check as well as y_read.
        const Outcome out = run(c.slot, c.x, kQuietNaN, 2, 0x5A);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(Bits{out.result}, Bits{c.status == kOk ? c.expected : kHostMissing});
        EXPECT_EQ(out.flags, 0x5A);  // no argument block: nothing is marked
        EXPECT_FALSE(out.y_read);
        EXPECT_FALSE(out.rounding_step);
        EXPECT_EQ(out.service_length, 0);
    }
}

// ---------------------------------------------------------------------------
// Ceiling, floor, snap, integer part.

// The tolerant sums are exact enough that every result is what exact
// arithmetic gives: ceil(x - FUZZ_C), floor(x + FUZZ_C), and the snap to n
// exactly when |x - n| <= FUZZ_C.
TEST(IntegerFunctions, MatchExactArithmetic) {
    mpfr_t exact, fuzz;
    // The variadic MPFR calls find the end of their list by a null pointer, which must be passed
    // as mpfr_ptr; a plain 0 could have the wrong size. The operands lie below 2^14 and reach down
    // to 2^-92, so 4000 bits hold every sum exactly.
    mpfr_inits2(4000, exact, fuzz, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(fuzz, value(kFuzzC), MPFR_RNDN);
    // Both helpers work in the shared variable exact, so each must turn its result into a double
    // before the other runs. Subtracting the tolerance first lets an x slightly above an integer
    // keep that integer: 5 + 2^-41 gives 5, not 6.
    const auto exact_ceil = [&](double x) {
        mpfr_set_d(exact, x, MPFR_RNDN);
        mpfr_sub(exact, exact, fuzz, MPFR_RNDN);  // exact at this precision
        mpfr_ceil(exact, exact);
        return mpfr_get_d(exact, MPFR_RNDN);
    };
    // The mirror image of exact_ceil: an x slightly below an integer is lifted to it, so 5 - 2^-41
    // gives 5, not 4.
    const auto exact_floor = [&](double x) {
        mpfr_set_d(exact, x, MPFR_RNDN);
        mpfr_add(exact, exact, fuzz, MPFR_RNDN);
        mpfr_floor(exact, exact);
        return mpfr_get_d(exact, MPFR_RNDN);
    };
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> integer(-9000, 9000);
    std::uniform_int_distribution<int> offset(-6000, 6000);
    std::uniform_int_distribution<int> scale(-60, -30);
    for (int i = 0; i < 20000; ++i) {
        // Doubles within a few multiples of FUZZ_C of an integer, and a few far off.
        const double n = integer(rng);
        // Every tenth value lies up to 6000 / 2^14, about 0.37, from its integer. The others use
        // scales from 2^-60 to 2^-30, which put the distance well inside, near, and well outside
        // the tolerance.
        const double x = (i % 10 == 0) ? n + std::ldexp(static_cast<double>(offset(rng)), -14)
                                       : n + std::ldexp(static_cast<double>(offset(rng)), scale(rng));
        SCOPED_TRACE(hex(bits(x)));
        const double c = exact_ceil(x), f = exact_floor(x);
        // These comparisons are on doubles, so +0.0 and -0.0 count as equal; the sign of a zero
        // result is not checked in this test.
        ASSERT_EQ(value(run(SLOT_CEIL, bits(x)).result), c);
        ASSERT_EQ(value(run(SLOT_FLOOR, bits(x)).result), f);
        // The tolerant floor f is the only candidate for the snap: for x within the tolerance of n
        // on either side, x + FUZZ_C reaches n but not n + 1, so f is n.
        const double snapped = std::fabs(x - f) <= value(kFuzzC) ? f : x;  // x - f is exact here
        ASSERT_EQ(value(run(SLOT_SNAP, bits(x)).result), snapped);
        // Truncation toward zero keeps the same tolerance by picking the tolerant floor for
        // positive x and the tolerant ceiling otherwise, so 3 - 2^-41 gives 3 and not 2.
        ASSERT_EQ(value(run(SLOT_INT, bits(x)).result), x > 0 ? f : c);
    }
    mpfr_clears(exact, fuzz, static_cast<mpfr_ptr>(nullptr));
}

// ---------------------------------------------------------------------------
// Remainder.

TEST(Remainder, ZeroDivisorIsInvalidWithoutFlag) {
    const double cases[][2] = {{1, 0.0}, {1, -0.0}, {0.0, 0.0}, {-5, -0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c[0]) + " mod " + std::to_string(c[1]));
        const Outcome out = run(SLOT_MOD, bits(c[0]), bits(c[1]), 2, 0x00);
        EXPECT_EQ(out.status, kInvalid);
        EXPECT_EQ(Bits{out.result}, Bits{kHostMissing});
        // Unlike a rejected unit or length, a zero divisor reports its error in the status alone,
        // and bit 0 of the flags byte stays clear.
        EXPECT_EQ(out.flags, 0x00);
        EXPECT_TRUE(out.y_read);
        EXPECT_FALSE(out.rounding_step);
    }
}

// Below a quotient of 2048 the result is the exact remainder, which the C
// library's fmod computes exactly (a zero result is always +0.0).
TEST(Remainder, SmallQuotientsGiveTheExactRemainder) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-1070, 1000);
    // Exponent offset of x from y. With a mantissa of at most 1 and an offset of at most 10, the
    // quotient stays within 1024, inside the range where the exact remainder is promised.
    std::uniform_int_distribution<int> ratio(-11, 10);
    for (int i = 0; i < 20000; ++i) {
        const double y = std::ldexp(mantissa(rng), exponent(rng));
        // A small mantissa scaled near 2^-1070 can round to zero, which is an invalid divisor and
        // has no usable ilogb.
        if (y == 0) continue;
        const double x = std::ldexp(mantissa(rng), std::ilogb(y) + ratio(rng));
        if (std::fabs(x / y) >= 2047) continue;
        double expected = std::fmod(x, y);
        // fmod gives a zero the sign of x, so -6 mod 3 yields -0.0. That compares equal to 0 and
        // is replaced by +0.0, which matters because the check below is on bits.
        if (expected == 0) expected = 0.0;
        SCOPED_TRACE(hex(bits(x)) + " mod " + hex(bits(y)));
        ASSERT_EQ(Bits{run(SLOT_MOD, bits(x), bits(y)).result}, Bits{bits(expected)});
    }
}

// ---------------------------------------------------------------------------
// Rounding to a unit.

struct RoundRow {
    const char* what;
    uint64_t x;
    uint64_t unit;      // ignored in the one-argument form
    uint64_t expected;  // kItself: x bit for bit
    bool rounding_step;
};

// Runs rows that must all succeed. Expected failures need their own test, since status, flags and
// y_read are fixed here for the whole table.
void check_round_rows(const std::vector<RoundRow>& rows, int32_t arg_count) {
    for (const RoundRow& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ", arg_count " + std::to_string(arg_count));
        // In the one-argument form the unit is replaced by a signalling NaN, so a function that
        // used it would report a missing operand instead of succeeding.
        const Outcome out = run(SLOT_ROUND, row.x, arg_count == 1 ? kSignallingNaN : row.unit, arg_count, 0x6E);
        EXPECT_EQ(out.status, kOk);
        EXPECT_EQ(Bits{out.result}, Bits{row.expected == kItself ? row.x : row.expected});
        EXPECT_EQ(out.flags, 0x6E);
        EXPECT_EQ(out.y_read, arg_count != 1);
        EXPECT_EQ(out.rounding_step, row.rounding_step);
    }
}

TEST(RoundToUnit, OneArgumentForm) {
    // The first row is a tie that goes away from zero to an odd integer, where ties to even would
    // give -2251799813685248. In the second, adding 0.5 in double precision would tie and round up
    // to 2^53, so x must come back unchanged.
    const std::vector<RoundRow> rows = {
        {"-(2^51 + 0.5)", bits(-2251799813685248.5), 0, bits(-2251799813685249.0), false},
        {"2^53 - 1", bits(0x1p53 - 1), 0, kItself, false},
    };
    check_round_rows(rows, 1);
}

TEST(RoundToUnit, TwoArgumentForm) {
    // In the second row x and the expected result differ by one last place, so handing x back
    // would fail. In the third the unit is too small for x, which is returned before any directed
    // rounding. The last shows that a negative zero comes out as +0.0 although the rounding step
    // ran.
    const std::vector<RoundRow> rows = {
        {"4374224789196 to 1.1: the clean-up divides k as a double", bits(4374224789196.0), bits(1.1),
         0x428FD3A0EAF65E66ULL, true},
        {"5 * 1E-17 to 1E-17: divided by m as a double", 0x3C8CD2B297D889BDULL, bits(1E-17), 0x3C8CD2B297D889BCULL, true},
        {"1 to the double above 2^-53: unit too small", bits(1.0), 0x3CA0000000000001ULL, kItself, false},
        {"-0.0 to 0.01", kMinusZero, bits(0.01), kPlusZero, true},
    };
    // Only a count of exactly 1 selects the one-argument form; zero, negative and larger counts
    // all behave like 2.
    for (int32_t count : {2, 0, 3, -1}) check_round_rows(rows, count);
}

TEST(RoundToUnit, ReciprocalTestAcceptsTenDoublesEachSideOfAUnit) {
    const uint64_t unit = bits(1E-5);
    for (int offset = -10; offset <= 10; ++offset) {
        SCOPED_TRACE("unit 1E-5 " + std::to_string(offset) + " units in the last place");
        // Adding to the bits steps through neighbouring doubles. Multiplying 3 by the unit ten
        // places away would shift the product by about 15 last places, so one expected value for
        // all 21 units means the result does not follow the small error in the unit.
        const Outcome out = run(SLOT_ROUND, bits(3E-5), unit + offset);
        EXPECT_EQ(out.status, kOk);
        EXPECT_EQ(Bits{out.result}, Bits{0x3EFF75104D551D69ULL});
    }
}

TEST(RoundToUnit, RejectedUnitsSetTheFlag) {
    struct Case {
        const char* what;
        uint64_t x, unit;
        bool rounding_step;  // the multiple overflows only after the count was rounded
    };
    // The first six units are refused before any rounding. The last three are valid units whose
    // multiple overflows: 1.7E308 / 1E308 rounds to 2, and 2E308 is beyond the largest double;
    // likewise the largest double rounds to 2 * 2^1023 = 2^1024.
    const Case cases[] = {
        {"+0.0", bits(1.0), kPlusZero, false},
        {"-0.0", bits(1.0), kMinusZero, false},
        {"-1", bits(1.0), bits(-1.0), false},
        {"smallest subnormal", bits(1.0), kMinSubnormal, false},
        {"largest subnormal", bits(1.0), kMaxSubnormal, false},
        {"-2^-1022", bits(1.0), neg(kMinNormal), false},
        {"multiple beyond the double range", bits(1.7E308), bits(1E308), true},
        {"negative multiple beyond the double range", bits(-1.7E308), bits(1E308), true},
        {"largest double to 2^1023", kMaxDouble, 0x7FE0000000000000ULL, true},
    };
    for (const Case& c : cases) {
        // The entry values include bytes with bit 0 already set and with all other bits set, so
        // toggling the bit or overwriting the whole byte would fail.
        for (uint8_t flags : {0x00, 0x01, 0xFE, 0xA4}) {
            SCOPED_TRACE(std::string(c.what) + ", flags " + std::to_string(flags));
            const Outcome out = run(SLOT_ROUND, c.x, c.unit, 2, flags);
            EXPECT_EQ(out.status, kInvalid);
            EXPECT_EQ(Bits{out.result}, Bits{kHostMissing});
            EXPECT_EQ(out.flags, flags | 1);
            EXPECT_TRUE(out.y_read);
            EXPECT_EQ(out.rounding_step, c.rounding_step);
        }
    }
}

TEST(RoundToUnit, MissingOperandsLeaveTheFlagAlone) {
    struct Case {
        const char* what;
        uint64_t x, unit;
        int32_t arg_count;
        bool y_read;
    };
    // The zero unit in the first row would be an invalid argument if it were tested, so the
    // missing status shows that x decides first. An infinite or NaN unit counts as missing, not as
    // invalid, and so leaves bit 0 clear.
    const Case cases[] = {
        {"missing x, zero unit: the unit is not looked at", kQuietNaN, kPlusZero, 2, false},
        {"missing x, one-argument form", kPlusInf, bits(1.0), 1, false},
        {"+infinity unit", bits(1.0), kPlusInf, 2, true},
        {"NaN unit", bits(1.0), kQuietNaN, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome out = run(SLOT_ROUND, c.x, c.unit, c.arg_count, 0x10);
        EXPECT_EQ(out.status, kMissingOperand);
        EXPECT_EQ(Bits{out.result}, Bits{kHostMissing});
        EXPECT_EQ(out.flags, 0x10);
        EXPECT_EQ(out.y_read, c.y_read);
        EXPECT_FALSE(out.rounding_step);
    }
}

// ---------------------------------------------------------------------------
// Stored-length truncation.

TEST(TruncateLength, LengthBoundariesAndStoredForm) {
    constexpr uint64_t kPi = 0x400921FB54442D18ULL;
    struct Case {
        const char* what;
        uint64_t x, length;
        int n;              // 0: rejected
        uint64_t expected;  // result when accepted
    };
    // The n leading bytes of the double are kept, counted from the sign end, and the rest become
    // zero. The range test comes before the truncation of L: 7.5 is accepted as 7, but 8.5 and 2.9
    // are rejected. The smallest subnormal has its only set bit in the last byte, so a length of 7
    // turns it into +0.0.
    const Case cases[] = {
        {"L = 8", kPi, bits(8.0), 8, kPi},
        {"L = 7.5", kPi, bits(7.5), 7, 0x400921FB54442D00ULL},
        {"L = 6", kPi, bits(6.0), 6, 0x400921FB54440000ULL},
        {"L = 5.999", kPi, bits(5.999), 5, 0x400921FB54000000ULL},
        {"L = 4", kPi, bits(4.0), 4, 0x400921FB00000000ULL},
        {"L = 3.99", kPi, bits(3.99), 3, 0x4009210000000000ULL},
        {"L = 3", kPi, bits(3.0), 3, 0x4009210000000000ULL},
        {"x = -0.0 keeps its sign", kMinusZero, bits(8.0), 8, kMinusZero},
        {"subnormal x, L = 8", kMinSubnormal, bits(8.0), 8, kMinSubnormal},
        {"subnormal x, L = 7", kMinSubnormal, bits(7.0), 7, kPlusZero},
        {"L = 8.5", kPi, bits(8.5), 0, 0},
        {"L just above 8", kPi, 0x4020000000000001ULL, 0, 0},
        {"L = 2.9", kPi, bits(2.9), 0, 0},
        {"L just below 3", kPi, 0x4007FFFFFFFFFFFFULL, 0, 0},
        {"L = -3", kPi, bits(-3.0), 0, 0},
        {"L = -8", kPi, bits(-8.0), 0, 0},
        {"L = -0.0", kPi, kMinusZero, 0, 0},
        {"L = -8.5", kPi, bits(-8.5), 0, 0},
        {"L = 1E300", kPi, bits(1E300), 0, 0},
        {"L = +infinity", kPi, kPlusInf, 0, 0},
        {"L = -infinity", kPi, kMinusInf, 0, 0},
        {"L = NaN", kPi, kNegativeNaNPayload, 0, 0},
    };
    for (const Case& c : cases) {
        for (int32_t count : {2, 1}) {  // the argument count is not consulted
            SCOPED_TRACE(std::string(c.what) + ", arg_count " + std::to_string(count));
            const Outcome out = run(SLOT_TRUNC_LEN, c.x, c.length, count, 0x32);
            EXPECT_TRUE(out.y_read);
            EXPECT_FALSE(out.rounding_step);
            if (c.n != 0) {
                EXPECT_EQ(out.status, kOk);
                EXPECT_EQ(Bits{out.result}, Bits{c.expected});
                EXPECT_EQ(out.flags, 0x32);
                EXPECT_EQ(out.service_length, c.n);
            } else {
                EXPECT_EQ(out.status, kInvalid);
                EXPECT_EQ(Bits{out.result}, Bits{kHostMissing});
                // Rejection sets bit 0 and nothing else, so 0x32 becomes 0x33.
                EXPECT_EQ(out.flags, 0x33);
                EXPECT_EQ(out.service_length, 0);
            }
        }
    }
}

TEST(TruncateLength, MissingValueComesBeforeTheLength) {
    // The first three lengths would be invalid arguments and the last is valid, yet all must give
    // the same outcome, because a missing x ends the call before the length is read.
    for (uint64_t length : {kQuietNaN, bits(9.0), bits(2.0), bits(8.0)}) {
        SCOPED_TRACE(hex(length));
        const Outcome out = run(SLOT_TRUNC_LEN, kMinusInf, length, 2, 0x00);
        EXPECT_EQ(out.status, kMissingOperand);
        EXPECT_EQ(Bits{out.result}, Bits{kHostMissing});
        EXPECT_EQ(out.flags, 0x00);
        EXPECT_FALSE(out.y_read);
        EXPECT_EQ(out.service_length, 0);
    }
}

}  // namespace
