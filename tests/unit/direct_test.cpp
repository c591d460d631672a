// The direct forms (numeric/direct/) against both arithmetic models, bit for
// bit, on operands aimed at the forms' decision points (the differential
// generators' integer_decision_operand, round_decision_operands,
// mod_decision_operands) and on the generators' general mix. A form may
// decline an operand (the callers then take the model); what it decides
// must be the model's result. KAV_DIRECT_TEST_CALLS sets the number of calls
// per function (default 1,000,000), KAV_DIRECT_TEST_SEED the seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include <kavwumod/kavwumod.h>

#include "numeric/missing.h"
#include "numeric/direct/integer.h"
#include "numeric/direct/recip.h"
#include "numeric/direct/remainder.h"
#include "numeric/direct/round_unit.h"
#include "numeric/direct/sqrt.h"
#include "tests/differential/generators.h"
#include "tests/support/column_row.h"
#include "tests/support/model_functions.h"
#include "tests/unit/soft_unit_constants.h"

namespace {

using kav::Call;
using kav::diff::Rng;
using kav::models::Outcome;

// The function of a slot in each model, on raw operand bits; count 1 is
// rounding without a unit.
Outcome x87_call(unsigned slot, std::uint64_t x, std::uint64_t y = 0, std::int32_t count = 2) {
    return kav::models::call(kav::models::X87, Call{slot, x, y, count});
}
Outcome soft_call(unsigned slot, std::uint64_t x, std::uint64_t y = 0, std::int32_t count = 2) {
    return kav::models::call(kav::models::SOFT, Call{slot, x, y, count});
}

std::uint64_t setting(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != 0 ? std::strtoull(text, nullptr, 0) : fallback;
}

const std::uint64_t CALLS = setting("KAV_DIRECT_TEST_CALLS", 1'000'000);
const std::uint64_t SEED = setting("KAV_DIRECT_TEST_SEED", 20261214);

std::string hex(std::uint64_t b) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(b));
    return text;
}

// Counts the mismatches of `direct` against both models over `calls`
// operands from `draw`, reporting the first few.
template <class Draw, class Direct>
void compare(unsigned f, const char* name, Draw draw, Direct direct) {
    Rng rng(SEED ^ static_cast<std::uint64_t>(f) * 0x9E37'79B9'7F4A'7C15);
    std::uint64_t mismatches = 0, decided = 0;
    for (std::uint64_t i = 0; i < CALLS; ++i) {
        Call in = draw(rng);
        std::uint64_t bits = 0;
        if (!direct(in, bits)) continue;
        ++decided;
        const Outcome x87 = x87_call(f, in.x, in.y, in.arg_count);
        const Outcome soft = soft_call(f, in.x, in.y, in.arg_count);
        ASSERT_EQ(x87, soft) << name << " models differ at " << hex(in.x) << " " << hex(in.y);
        if (bits != x87.bits || x87.status != 0) {
            if (++mismatches <= 10)
                ADD_FAILURE() << name << "(" << hex(in.x) << ", " << hex(in.y) << ", count " << in.arg_count
                              << "): direct " << hex(bits) << ", model " << hex(x87.bits) << " status " << x87.status;
        }
    }
    EXPECT_EQ(mismatches, 0u) << name;
    std::printf("%s: %llu of %llu operands decided directly\n", name, static_cast<unsigned long long>(decided),
                static_cast<unsigned long long>(CALLS));
}

// Integer operands: half aimed at the edges, half from the general mix.
Call integer_operand(Rng& rng) {
    Call in;
    if (rng.coin()) {
        in.x = kav::diff::integer_decision_operand(rng);
    } else {
        in = kav::diff::generate(rng.next(), rng.next(), 3);
    }
    return in;
}

template <std::uint64_t (*form)(std::uint64_t)>
bool integer_form(const Call& in, std::uint64_t& bits) {
    if (kav::is_missing(in.x)) return false;
    bits = form(in.x);
    return true;
}

// The columns run the row that KAV_FORMS forces, if any (the tests of a
// forced row test that row, and no other).
TEST(DirectColumns, RunTheForcedRow) {
    const std::string fault = kav::test::forced_row_fault("direct_forms_test");
    EXPECT_TRUE(fault.empty()) << fault;
}

TEST(DirectInteger, CeilAgreesWithBothModels) {
    compare(kav::SLOT_CEIL, "ceil", integer_operand, integer_form<kav::direct::ceil_bits>);
}
TEST(DirectInteger, FloorAgreesWithBothModels) {
    compare(kav::SLOT_FLOOR, "floor", integer_operand, integer_form<kav::direct::floor_bits>);
}
TEST(DirectInteger, SnapAgreesWithBothModels) {
    compare(kav::SLOT_SNAP, "snap", integer_operand, integer_form<kav::direct::snap_bits>);
}
TEST(DirectInteger, IntAgreesWithBothModels) {
    compare(kav::SLOT_INT, "int", integer_operand, integer_form<kav::direct::int_bits>);
}

}  // namespace

namespace {

// Remainder operands: half aimed at the carries and the quotients' edges,
// half from the general mix.
Call mod_operand(Rng& rng) {
    Call in;
    if (rng.coin()) {
        kav::diff::mod_decision_operands(rng, in);
    } else {
        in = kav::diff::generate(rng.next(), rng.next(), 6);
    }
    in.arg_count = 2;
    return in;
}

// The form declines missing operands and a zero divisor itself (its callers
// do not test for them), so it sees every operand pair here.
bool mod_form(const Call& in, std::uint64_t& bits) { return kav::direct::mod_bits(in.x, in.y, bits); }

TEST(DirectRemainder, AgreesWithBothModels) { compare(kav::SLOT_MOD, "mod", mod_operand, mod_form); }

}  // namespace

namespace {

// Rounding operands: half aimed at the count's margins and the units' ways
// back, half from the general mix (valid units only: the callers send the
// rest to the model).
Call round_operand(Rng& rng) {
    Call in;
    if (rng.coin()) {
        kav::diff::round_decision_operands(rng, in);
    } else {
        in = kav::diff::generate(rng.next(), rng.next(), 8);
        if (in.arg_count != 1) in.arg_count = 2;
    }
    return in;
}

bool valid_unit(std::uint64_t u) { return !kav::is_missing(u) && !kav::sign_bit(u) && u >= 0x0010'0000'0000'0000; }

bool round_form(const Call& in, std::uint64_t& bits) {
    if (kav::is_missing(in.x) || (in.arg_count != 1 && !valid_unit(in.y))) return false;
    const kav::direct::UnitConstants constants =
        in.arg_count == 1 ? kav::direct::NO_UNIT : kav::direct_test::soft_unit_constants(in.y);
    std::uint64_t n = 0;
    switch (kav::direct::round_bits(in.x, constants, bits, n)) {
    case kav::direct::Decision::Result: return true;
    case kav::direct::Decision::CountOnly:
        return kav::direct_test::soft_model_multiple(n, constants.unit_bits, in.x > kav::SIGN_MASK, bits);
    default: return false;
    }
}

TEST(DirectRound, AgreesWithBothModels) { compare(kav::SLOT_ROUND, "round", round_operand, round_form); }

// The table's ways back are those the model's operations choose.
TEST(DirectRound, CommonUnitsAsTheModelChooses) {
    for (const kav::direct::UnitConstants& constants : kav::direct::COMMON_UNITS) {
        const kav::direct::UnitConstants built = kav::direct_test::soft_unit_constants_computed(constants.unit_bits);
        EXPECT_EQ(static_cast<int>(built.back), static_cast<int>(constants.back)) << hex(constants.unit_bits);
        EXPECT_EQ(built.divisor, constants.divisor) << hex(constants.unit_bits);
        EXPECT_EQ(built.reciprocal, constants.reciprocal) << hex(constants.unit_bits);
    }
}

// The constants built from a unit's bits (constants_from_bits) give the way
// back the model's operations choose, for every unit they decide: units
// aimed at the reciprocal test's edges, the decision generator's and the
// general mix's units.
TEST(DirectRound, UnitFormsFromBitsAsTheModelChooses) {
    Rng rng(SEED);
    std::uint64_t decided = 0, mismatches = 0;
    const std::uint64_t calls = CALLS / 4 + 1000;
    for (std::uint64_t i = 0; i < calls; ++i) {
        Call in;
        if (rng.coin()) {
            kav::diff::round_decision_operands(rng, in);
        } else {
            in = kav::diff::generate(rng.next(), rng.next(), 8);
        }
        if (!valid_unit(in.y)) continue;
        kav::direct::UnitConstants constants;
        if (!kav::direct::constants_from_bits(in.y, constants)) continue;
        ++decided;
        const kav::direct::UnitConstants built = kav::direct_test::soft_unit_constants_computed(in.y);
        if ((built.back != constants.back || built.divisor != constants.divisor || built.reciprocal != constants.reciprocal) &&
            ++mismatches <= 10)
            ADD_FAILURE() << "unit " << hex(in.y) << ": from the bits " << static_cast<int>(constants.back) << " m "
                          << constants.divisor << ", model " << static_cast<int>(built.back) << " m " << built.divisor;
    }
    EXPECT_EQ(mismatches, 0u);
    std::printf("unit forms: %llu of %llu units decided from the bits\n", static_cast<unsigned long long>(decided),
                static_cast<unsigned long long>(calls));
}

}  // namespace

namespace {

// The C library's columns with one unit for all (kav_round_ns, kav_round1_n,
// whose vector forms serve every unit with the multiple n / m) against the
// model, on values aimed at the count's margins for each unit.
void round_column_agrees(std::uint64_t unit, int count) {
    Rng rng(SEED ^ unit);
    const std::size_t n = static_cast<std::size_t>(CALLS / 8 + 64);
    std::vector<double> x(n), r(n);
    std::vector<std::int32_t> st(n);
    for (std::size_t i = 0; i < n; ++i) {
        Call in;
        kav::diff::round_decision_operands(rng, in);
        if (rng.one_in(3)) {  // the decision generator's values rescaled to this unit
            const double q = std::fabs(__builtin_bit_cast(double, in.x)) / __builtin_bit_cast(double, in.y == 0 ? kav::ONE_BITS : in.y);
            in.x = __builtin_bit_cast(std::uint64_t, q * __builtin_bit_cast(double, unit));
        }
        if ((unit & 1) != 0 && rng.one_in(4)) in.x = kav::diff::half_count_operand(rng, unit);
        x[i] = __builtin_bit_cast(double, in.x);
    }
    if (count == 1) {
        kav_round1_n(n, x.data(), r.data(), st.data(), nullptr);
    } else {
        kav_round_ns(n, x.data(), __builtin_bit_cast(double, unit), r.data(), st.data(), nullptr);
    }
    std::uint64_t mismatches = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t xb = __builtin_bit_cast(std::uint64_t, x[i]);
        const Outcome want = x87_call(kav::SLOT_ROUND, xb, unit, count);
        const std::uint64_t got = __builtin_bit_cast(std::uint64_t, r[i]);
        if ((want.status == 0) != (st[i] == KAV_OK) || (want.status == 0 && got != want.bits)) {
            if (++mismatches <= 10)
                ADD_FAILURE() << "round column, unit " << hex(unit) << " count " << count << ", x " << hex(xb) << ": got "
                              << hex(got) << ", model " << hex(want.bits);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// The integer columns against the model on the aimed operands.
TEST(DirectColumns, IntegerColumnsAgreeWithTheModel) {
    using Column = kav_column1_fn;
    const struct {
        unsigned f;
        Column column;
    } CASES[] = {{kav::SLOT_CEIL, kav_ceil_n}, {kav::SLOT_FLOOR, kav_floor_n}, {kav::SLOT_SNAP, kav_snap_n}, {kav::SLOT_INT, kav_int_n}};
    Rng rng(SEED);
    const std::size_t n = static_cast<std::size_t>(CALLS / 8 + 64);
    std::vector<double> x(n), r(n);
    for (double& v : x) v = __builtin_bit_cast(double, integer_operand(rng).x);
    for (const auto& c : CASES) {
        c.column(n, x.data(), r.data(), nullptr, nullptr);
        std::uint64_t mismatches = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t xb = __builtin_bit_cast(std::uint64_t, x[i]);
            if (kav::is_missing(xb)) continue;
            const Outcome want = x87_call(c.f, xb);
            if (__builtin_bit_cast(std::uint64_t, r[i]) != want.bits && ++mismatches <= 10)
                ADD_FAILURE() << "integer column " << static_cast<int>(c.f) << ", x " << hex(xb);
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// The column with a unit per value (kav_round_n) against the model.
TEST(DirectColumns, RoundWithAUnitPerValueAgreesWithTheModel) {
    Rng rng(SEED ^ 0x5EED);
    const std::size_t n = static_cast<std::size_t>(CALLS / 8 + 64);
    std::vector<double> x(n), u(n), r(n);
    std::vector<std::int32_t> st(n);
    for (std::size_t i = 0; i < n; ++i) {
        Call in = round_operand(rng);
        if (in.arg_count == 1) in.y = kav::ONE_BITS;
        x[i] = __builtin_bit_cast(double, in.x);
        u[i] = __builtin_bit_cast(double, in.y);
    }
    kav_round_n(n, x.data(), u.data(), r.data(), st.data(), nullptr);
    std::uint64_t mismatches = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t xb = __builtin_bit_cast(std::uint64_t, x[i]), ub = __builtin_bit_cast(std::uint64_t, u[i]);
        const Outcome want = x87_call(kav::SLOT_ROUND, xb, ub, 2);
        const std::uint64_t got = __builtin_bit_cast(std::uint64_t, r[i]);
        if ((want.status == 0) != (st[i] == KAV_OK) || (want.status == 0 && got != want.bits)) {
            if (++mismatches <= 10)
                ADD_FAILURE() << "round column per value, x " << hex(xb) << " unit " << hex(ub) << ": got " << hex(got)
                              << " status " << st[i] << ", model " << hex(want.bits) << " status " << want.status;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(DirectColumns, RoundWithOneUnitAgreesWithTheModel) {
    for (double u : {0.01, 0.05, 0.1, 0.25, 0.5, 0.001, 1.0, 0.02, 0.015625, 1.0 / 3, 1.0 / 7, 1.0 / 1000, 1.0 / 1024,
                     0.1 * (1 + 0x1p-50), 0.3, 2.5, 5.0, 1000.0, 2.0, 3.0, 7.0, 10.0, 1e6, 0x1p60, 1e300, 4503599627370497.0, 123456789012345.0,
                     // units 1/m whose reciprocal lies almost the test's tolerance above m: the count a * m
                     // falls up to 16 short of a / u near 2^53 (for m = 1 no snap's hand-off covers it)
                     static_cast<double>(1 / (10 * (1 + 0.9L * 0x1p-49L))), static_cast<double>(1 / (3 * (1 + 0.9L * 0x1p-49L))),
                     static_cast<double>(1 / (1 + 0.9L * 0x1p-49L))})
        round_column_agrees(__builtin_bit_cast(std::uint64_t, u), 2);
    round_column_agrees(kav::ONE_BITS, 1);
}

// Units of the decimal clean-up whose representation error lies about the
// clean-up's tolerance from the decimal (u = d (1 +- 2^-49) moved a few
// units in the last place): every multiple's w = n u 10000 then lies about
// its h from an integer, on either side of the test.
TEST(DirectColumns, RoundToCleanUpUnitsAtTheTestsEdge) {
    for (long double d : {0.3L, 2.5L, 0.07L, 12.34L})
        for (long double side : {1.0L, -1.0L})
            for (int k = -3; k <= 3; ++k) {
                const double u = static_cast<double>(d * (1 + side * 0x1p-49L));
                round_column_agrees(__builtin_bit_cast(std::uint64_t, u) + static_cast<std::uint64_t>(k), 2);
            }
}

}  // namespace

// The square root and the reciprocal: half the operands aimed at a midpoint
// between doubles (sqrt_decision_operand, recip_decision_operand), half from
// the general mix; negative and missing operands and zeros among them.
namespace {

template <std::uint64_t (*aimed)(Rng&)>
Call value_operand(Rng& rng, unsigned slot) {
    Call in;
    if (rng.coin()) {
        in.x = aimed(rng);
    } else {
        in = kav::diff::generate(rng.next(), rng.next(), slot);
    }
    return in;
}

Call sqrt_operand(Rng& rng) { return value_operand<kav::diff::sqrt_decision_operand>(rng, 10); }
Call recip_operand(Rng& rng) { return value_operand<kav::diff::recip_decision_operand>(rng, 7); }

bool sqrt_form(const Call& in, std::uint64_t& bits) { return kav::direct::sqrt_bits(in.x, bits); }
bool recip_form(const Call& in, std::uint64_t& bits) { return kav::direct::recip_bits(in.x, bits); }

TEST(DirectSqrt, AgreesWithBothModels) { compare(kav::SLOT_SQRT, "sqrt", sqrt_operand, sqrt_form); }
TEST(DirectRecip, AgreesWithBothModels) { compare(kav::SLOT_RECIP, "recip", recip_operand, recip_form); }

// Operands that decide at the edges: the smallest and largest doubles and
// subnormals, powers of two, all-ones significands, the operands of the two
// roundings' worked examples, and the reciprocals whose results reach the
// smallest normal double.
TEST(DirectSqrtRecip, EdgeOperands) {
    const std::uint64_t operands[] = {
        0x0000'0000'0000'0001, 0x0000'0000'0000'0002, 0x0000'0000'0000'0003, 0x000F'FFFF'FFFF'FFFF,
        0x0008'0000'0000'0000, 0x0010'0000'0000'0000, 0x0010'0000'0000'0001, 0x001F'FFFF'FFFF'FFFF,
        0x3FF0'0000'0000'0000, 0x3FEF'FFFF'FFFF'FFFF, 0x3FF0'0000'0000'0001, 0x4000'0000'0000'0000,
        0x400F'FFFF'FFFF'FFFF, 0x7FEF'FFFF'FFFF'FFFF, 0x7FE0'0000'0000'0000, 0x7FD0'0000'0000'0000,
        0x7FDF'FFFF'FFFF'FFFF, 0x7FCF'FFFF'FFFF'FFFF, 0x3F58'DE7B'91DE'0EA3, 0x3EDB'38CF'7B3B'0DE4,
        0x0000'0000'0000'0000, 0x7FF0'0000'0000'0000, 0x7FF8'0000'0000'0000, 0x7FF0'0000'0000'0001,
    };
    for (std::uint64_t magnitude : operands) {
        for (std::uint64_t x : {magnitude, magnitude | kav::SIGN_MASK}) {
            std::uint64_t bits = 0;
            for (unsigned f : {kav::SLOT_SQRT, kav::SLOT_RECIP}) {
                const bool decided = f == kav::SLOT_SQRT ? kav::direct::sqrt_bits(x, bits) : kav::direct::recip_bits(x, bits);
                const Outcome model = soft_call(f, x);
                EXPECT_EQ(model, x87_call(f, x)) << hex(x);
                if (decided) EXPECT_EQ(bits, model.bits) << (f == kav::SLOT_SQRT ? "sqrt " : "recip ") << hex(x);
                if (decided) EXPECT_EQ(model.status, 0) << hex(x);
            }
        }
    }
    // The worked examples of the double rounding, decided directly.
    std::uint64_t bits = 0;
    ASSERT_TRUE(kav::direct::sqrt_bits(0x3F58'DE7B'91DE'0EA3, bits));
    EXPECT_EQ(bits, 0x3FA3'F293'528D'9CC0u);
    ASSERT_TRUE(kav::direct::recip_bits(0x3EDB'38CF'7B3B'0DE4, bits));
    EXPECT_EQ(bits, 0x4102'CEF1'A84B'FAFEu);
    // Every normal operand whose reciprocal is normal is decided.
    EXPECT_TRUE(kav::direct::recip_bits(0x7FCF'FFFF'FFFF'FFFF, bits));
    EXPECT_FALSE(kav::direct::recip_bits(0x7FD0'0000'0000'0000, bits));
    EXPECT_TRUE(kav::direct::sqrt_bits(0x0000'0000'0000'0001, bits));
    EXPECT_EQ(bits, 0x1E60'0000'0000'0000u);  // 2^-537
}

// The reciprocal's division by 64-bit steps (the path of processors without
// a 128- by 64-bit division) gives the hardware division's quotient and
// remainder.
TEST(DirectRecip, StepsAgreeWithTheWideDivision) {
    Rng rng(SEED);
    for (int i = 0; i < 200'000; ++i) {
        const std::uint64_t m = kav::INTEGER_BIT | (rng.next() >> 12);
        std::uint64_t r1 = 0, r2 = 0;
        const std::uint64_t q1 = kav::direct::reciprocal_quotient_by_steps(m, r1);
        const unsigned __int128 d = (static_cast<unsigned __int128>(1) << 116) - 1;
        const std::uint64_t q2 = static_cast<std::uint64_t>(d / m);
        r2 = static_cast<std::uint64_t>(d % m);
        ASSERT_EQ(q1, q2) << hex(m);
        ASSERT_EQ(r1, r2) << hex(m);
    }
    std::uint64_t r = 0;
    EXPECT_EQ(kav::direct::reciprocal_quotient_by_steps(kav::INTEGER_BIT, r), ~std::uint64_t{0});
    EXPECT_EQ(r, kav::INTEGER_BIT - 1);
}

// The aimed operands find a broken rounding: a form that rounds the exact
// root or reciprocal once, to 53 bits, differs from the models on some of
// them, and so does one that truncates to 64 bits instead of rounding.
TEST(DirectSqrtRecip, BrokenRoundingsAreCaught) {
    Rng rng(SEED + 1);
    int once_sqrt = 0, once_recip = 0, half_sqrt = 0, half_recip = 0;
    for (int i = 0; i < 20'000; ++i) {
        const std::uint64_t xs = kav::diff::sqrt_decision_operand(rng);
        const std::uint64_t xr = kav::diff::recip_decision_operand(rng);
        const std::uint64_t want_s = soft_call(kav::SLOT_SQRT, xs).bits;
        const std::uint64_t want_r = soft_call(kav::SLOT_RECIP, xr).bits;
        // Square root: R, its remainder, the rounding done wrongly.
        {
            int e = static_cast<int>(kav::exponent_field(xs));
            const int k = 11 - (e & 1);
            unsigned __int128 rest;
            const std::uint64_t root = kav::direct::root_64(kav::direct::significand(xs) << k, rest);
            const int field = 11 + (e - 1075 - k - 64) / 2 + 1075;
            // Once: the exact root's 53-bit rounding (sticky from the remainder).
            const std::uint64_t t = root >> 11, low = root & 0x7FF;
            const bool above = low > 0x400 || (low == 0x400 && (rest != 0 || (t & 1)));
            const std::uint64_t once = (static_cast<std::uint64_t>(field - 1) << 52) + t + above;
            once_sqrt += once != want_s;
            half_sqrt += kav::direct::rounded_64_to_53(root, 0, field) != want_s;  // truncated to 64 bits
        }
        {
            const int e = static_cast<int>(kav::exponent_field(xr));
            const std::uint64_t m = kav::direct::significand(xr);
            std::uint64_t r;
            const std::uint64_t q = kav::direct::reciprocal_quotient(m, r);
            const std::uint64_t t = q >> 11, low = q & 0x7FF;
            const bool above = low >= 0x400;  // the fraction (r + 1) / m is never 0
            const std::uint64_t sign = xr & kav::SIGN_MASK;
            once_recip += (((static_cast<std::uint64_t>(2044 - e) << 52) + t + above) | sign) != want_r;
            half_recip += (kav::direct::rounded_64_to_53(q, 0, 2045 - e) | sign) != want_r;  // truncated
        }
    }
    EXPECT_GT(once_sqrt, 0);
    EXPECT_GT(once_recip, 0);
    EXPECT_GT(half_sqrt, 0);
    EXPECT_GT(half_recip, 0);
    std::printf("broken roundings caught: sqrt once %d, truncated %d; recip once %d, truncated %d (of 20000 each)\n",
                once_sqrt, half_sqrt, once_recip, half_recip);
}

// The square root's and the reciprocal's columns (vector forms with the
// model for the doubtful lanes, in whichever row KAV_FORMS leaves) against
// the model, on the aimed operands and the general mix, in place too.
TEST(DirectColumns, SqrtAndRecipColumnsAgreeWithTheModel) {
    using Column = kav_column1_fn;
    const struct {
        unsigned f;
        Column column;
        Call (*draw)(Rng&);
    } CASES[] = {{kav::SLOT_SQRT, kav_sqrt_n, sqrt_operand}, {kav::SLOT_RECIP, kav_recip_n, recip_operand}};
    for (const auto& c : CASES) {
        Rng rng(SEED ^ static_cast<std::uint64_t>(c.f));
        const std::size_t n = static_cast<std::size_t>(CALLS / 4 + 67);
        std::vector<double> x(n), r(n), in_place(n);
        std::vector<std::int32_t> st(n);
        for (double& v : x) v = __builtin_bit_cast(double, c.draw(rng).x);
        c.column(n, x.data(), r.data(), st.data(), nullptr);
        in_place = x;
        c.column(n, in_place.data(), in_place.data(), nullptr, nullptr);
        std::uint64_t mismatches = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t xb = __builtin_bit_cast(std::uint64_t, x[i]);
            const Outcome want = x87_call(c.f, xb);
            const std::uint64_t got = __builtin_bit_cast(std::uint64_t, r[i]);
            const bool agree = (want.status == 0) == (st[i] == KAV_OK) && (want.status != 0 || got == want.bits) &&
                               __builtin_bit_cast(std::uint64_t, in_place[i]) == got;
            if (!agree && ++mismatches <= 10)
                ADD_FAILURE() << (c.f == kav::SLOT_SQRT ? "sqrt" : "recip") << " column, x " << hex(xb) << ": got "
                              << hex(got) << " status " << st[i] << ", model " << hex(want.bits) << " status " << want.status;
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

}  // namespace
