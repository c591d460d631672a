// The soft model's operations against the x87 itself (64-bit precision,
// rounding to nearest: the control word a Linux process starts with), bit
// for bit, on operands far beyond the double range: random significands of
// every shape at exponents across the range the functions reach and beyond,
// lined up so that rounding meets ties, carries and long sticky tails.
// x86 only: it needs the x87 to compare with.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "numeric/arch/x87/control_words.h"
#include "numeric/model.h"

namespace kav::model {
namespace {

constexpr int X87_BIAS = 16383;

long double to_x87(ext v) {
    unsigned char bytes[sizeof(long double)] = {};
    if (!v.is_zero()) {
        std::memcpy(bytes, &v.significand, 8);
        const auto sign_exponent = static_cast<std::uint16_t>((v.negative << 15) | (v.exponent + X87_BIAS));
        std::memcpy(bytes + 8, &sign_exponent, 2);
    } else {
        bytes[9] = static_cast<unsigned char>(v.negative << 7);
    }
    long double x;
    std::memcpy(&x, bytes, sizeof x);
    return x;
}

ext from_x87(long double x) {
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &x, sizeof x);
    std::uint64_t significand;
    std::uint16_t sign_exponent;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&sign_exponent, bytes + 8, 2);
    return ext::from_parts(sign_exponent >> 15, (sign_exponent & 0x7FFF) - X87_BIAS, significand);
}

bool same(ext a, ext b) {
    return a.significand == b.significand && a.exponent == b.exponent && a.negative == b.negative;
}

std::string show(ext v) {
    char text[96];
    std::snprintf(text, sizeof text, "%c0x%016llX * 2^(%lld - 63)", v.negative ? '-' : '+',
                  static_cast<unsigned long long>(v.significand), static_cast<long long>(v.exponent));
    return text;
}

// The x87's own directed rounding and partial remainder.
long double x87_round(long double v, std::uint16_t rounding_field) {
    std::uint16_t saved, word;
    asm volatile("fnstcw %0" : "=m"(saved));
    word = static_cast<std::uint16_t>((saved & ~CW_ROUNDING_CONTROL) | rounding_field);
    asm volatile("fldcw %1\n\tfrndint\n\tfldcw %2" : "+t"(v) : "m"(word), "m"(saved));
    return v;
}

long double x87_fraction(long double v) {
    const long double one = 1.0L;
    std::uint16_t status;
    do {
        asm("fprem\n\tfnstsw %%ax" : "+t"(v), "=a"(status) : "u"(one));
    } while (status & SW_C2);
    return v;
}

long double x87_sqrt(long double v) {
    asm("fsqrt" : "+t"(v));
    return v;
}

// Operands: significands of many shapes (random, all ones, a single bit,
// the 53 bits of a double, runs of ones and zeros at the rounding position),
// exponents spread over [-2300, 2300] and sometimes right next to another's.
class Operands {
public:
    explicit Operands(std::uint64_t seed) : random_(seed) {}

    std::uint64_t significand() {
        const std::uint64_t r = random_();
        switch (random_() % 10) {
        case 0: return ~std::uint64_t{0};
        case 1: return soft::TOP_BIT;
        case 2: return soft::TOP_BIT | (r & 0xFFFF'FFFF'FFFF'F800);  // a double's 53 bits
        case 3: return soft::TOP_BIT | (std::uint64_t{1} << (random_() % 63));
        case 4: return soft::TOP_BIT | (r & 0x7FF) | (~std::uint64_t{0} << (random_() % 64) & 0x7FFF'FFFF'FFFF'FFFF);
        case 5: return soft::TOP_BIT | (r >> (random_() % 64));
        case 6: return ~std::uint64_t{0} << (random_() % 64) | soft::TOP_BIT;
        default: return r | soft::TOP_BIT;
        }
    }
    ext any(int spread = 2300) {
        if (random_() % 40 == 0) return ext::from_parts(random_() & 1, 0, 0);
        const int exponent = static_cast<int>(random_() % (2 * spread + 1)) - spread;
        return ext::from_parts(random_() & 1, exponent, significand());
    }
    // An operand near a: exponent within 130 of it, often within 2.
    ext near(ext a) {
        if (a.is_zero() || random_() % 16 == 0) return any();
        const int distance = random_() % 3 == 0 ? static_cast<int>(random_() % 131) : static_cast<int>(random_() % 3);
        const int exponent = a.exponent + (random_() & 1 ? distance : -distance);
        std::uint64_t s = significand();
        if (random_() % 4 == 0) s = (a.significand ^ (std::uint64_t{1} << (random_() % 64))) | soft::TOP_BIT;
        return ext::from_parts(random_() & 1, exponent, s);
    }
    std::uint64_t bits() {
        const std::uint64_t r = random_();
        switch (random_() % 6) {
        case 0: return r & (SIGN_MASK | FRACTION_MASK);                         // zero or subnormal
        case 1: return (r & SIGN_MASK) | (r & FRACTION_MASK) >> (random_() % 52);  // small subnormal
        default: return exponent_field(r) == DOUBLE_EXPONENT_MAX ? r & ~EXPONENT_MASK : r;
        }
    }
    std::mt19937_64& random() { return random_; }

private:
    std::mt19937_64 random_;
};

constexpr int ROUNDS = 400000;

TEST(SoftModel, AddSubtractMultiplyDivide) {
    Operands ops(1);
    for (int i = 0; i < ROUNDS; ++i) {
        const ext a = ops.any();
        const ext b = ops.near(a);
        const long double xa = to_x87(a), xb = to_x87(b);
        ASSERT_TRUE(same(a + b, from_x87(xa + xb))) << show(a) << " + " << show(b) << " = " << show(a + b)
                                                    << ", x87 " << show(from_x87(xa + xb));
        ASSERT_TRUE(same(a - b, from_x87(xa - xb))) << show(a) << " - " << show(b);
        ASSERT_TRUE(same(a * b, from_x87(xa * xb))) << show(a) << " * " << show(b);
        if (!b.is_zero()) {
            ASSERT_TRUE(same(a / b, from_x87(xa / xb)))
                << show(a) << " / " << show(b) << " = " << show(a / b) << ", x87 " << show(from_x87(xa / xb));
        }
    }
}

// A sum takes one of three ways by its operands' exponents: 2 to 62 apart
// (the common way), a difference of magnitudes at most one apart or with a
// zero (a remainder, a fraction), and everything else. Every distance at
// and around the borders, both orders, every pair of signs, and the
// significands where rounding meets ties, carries and whole-word
// cancellations.
TEST(SoftModel, SumsAtTheBordersOfTheirWays) {
    constexpr std::uint64_t ONES = ~std::uint64_t{0};
    const std::uint64_t significands[] = {
        soft::TOP_BIT,                // a power of two: a difference may borrow across the word
        soft::TOP_BIT | 1,            // its last bit set: a tie one place down
        soft::TOP_BIT | 3,
        ONES,                         // all ones: a rounding carries out of the word
        ONES - 1,
        0xC000'0000'0000'0001,
        0x8CBC'CC09'6FEB'4800,        // a double's 53 bits
        0xAAAA'AAAA'AAAA'AAAB,
    };
    const int distances[] = {0, 1, 2, 3, 60, 61, 62, 63, 64, 65, 66, 67, 127, 128, 129, 2000};
    for (std::uint64_t sa : significands)
        for (std::uint64_t sb : significands)
            for (int distance : distances)
                for (int signs = 0; signs < 4; ++signs) {
                    const ext a = ext::from_parts(signs & 1, 40, sa);
                    const ext b = ext::from_parts(signs >> 1, 40 - distance, sb);
                    const long double xa = to_x87(a), xb = to_x87(b);
                    ASSERT_TRUE(same(a + b, from_x87(xa + xb))) << show(a) << " + " << show(b) << " = " << show(a + b);
                    ASSERT_TRUE(same(b + a, from_x87(xb + xa))) << show(b) << " + " << show(a) << " = " << show(b + a);
                    ASSERT_TRUE(same(a - b, from_x87(xa - xb))) << show(a) << " - " << show(b) << " = " << show(a - b);
                    ASSERT_TRUE(same(b - a, from_x87(xb - xa))) << show(b) << " - " << show(a) << " = " << show(b - a);
                }
    // Zeros of both signs against values of every shape and against each
    // other.
    const ext zeros[] = {ext(0), -ext(0)};
    for (std::uint64_t sa : significands)
        for (int sign = 0; sign < 2; ++sign)
            for (const ext zero : zeros) {
                const ext a = ext::from_parts(sign, -3, sa);
                for (const auto& [x, y] : {std::pair{a, zero}, std::pair{zero, a}, std::pair{zero, zero}}) {
                    const long double xx = to_x87(x), xy = to_x87(y);
                    ASSERT_TRUE(same(x + y, from_x87(xx + xy))) << show(x) << " + " << show(y);
                    ASSERT_TRUE(same(x - y, from_x87(xx - xy))) << show(x) << " - " << show(y);
                }
            }
}

// The 128- by 64-bit division as processors without the instruction take it
// (numeric/arch/wide_divide.h), against the compiler's own 128-bit division:
// in halves for a divisor with its top bit set, and for any divisor (the
// direct forms' small and 53-bit ones among them) moved up to it.
TEST(SoftModel, DivisionInHalves) {
    Operands ops(6);
    for (int i = 0; i < 4 * ROUNDS; ++i) {
        const std::uint64_t top = ops.significand();
        for (const std::uint64_t d : {top, top >> (ops.random()() % 64), (top >> 53) + 1}) {
            const std::uint64_t hi = (ops.significand() >> (ops.random()() % 64)) % d;  // below d
            const std::uint64_t lo = ops.random()() % 3 ? ops.significand() : ops.random()() % 2 ? 0 : ~std::uint64_t{0};
            const soft::u128 n = static_cast<soft::u128>(hi) << 64 | lo;
            std::uint64_t rem = 0;
            const std::uint64_t q = d == top ? kav::divide_in_halves(hi, lo, d, rem) : kav::long_divide(hi, lo, d, rem);
            ASSERT_EQ(q, static_cast<std::uint64_t>(n / d)) << std::hex << hi << ':' << lo << " / " << d;
            ASSERT_EQ(rem, static_cast<std::uint64_t>(n % d)) << std::hex << hi << ':' << lo << " / " << d;
        }
    }
}

TEST(SoftModel, SignsOfZero) {
    const ext zero = 0, minus_zero = -zero, one = 1, two = 2;
    EXPECT_TRUE(same(one - one, zero));
    EXPECT_TRUE(same(-one + one, zero));
    EXPECT_TRUE(same(minus_zero + minus_zero, minus_zero));
    EXPECT_TRUE(same(minus_zero - zero, minus_zero));
    EXPECT_TRUE(same(zero - zero, zero));
    EXPECT_TRUE(same(minus_zero * two, minus_zero));
    EXPECT_TRUE(same(minus_zero * -two, zero));
    EXPECT_TRUE(same(zero / -two, minus_zero));
    EXPECT_TRUE(same(one + minus_zero, one));
    EXPECT_TRUE(zero == minus_zero);
    EXPECT_FALSE(zero < minus_zero);
    EXPECT_FALSE(minus_zero < zero);
}

TEST(SoftModel, ComparisonsAreExact) {
    Operands ops(2);
    for (int i = 0; i < ROUNDS; ++i) {
        const ext a = ops.any();
        const ext b = ops.random()() % 8 == 0 ? a : ops.near(a);
        const long double xa = to_x87(a), xb = to_x87(b);
        ASSERT_EQ(a < b, xa < xb) << show(a) << " < " << show(b);
        ASSERT_EQ(a <= b, xa <= xb) << show(a) << " <= " << show(b);
        ASSERT_EQ(a == b, xa == xb) << show(a) << " == " << show(b);
        ASSERT_EQ(a > b, xa > xb) << show(a) << " > " << show(b);
        ASSERT_EQ(a >= b, xa >= xb) << show(a) << " >= " << show(b);
    }
}

TEST(SoftModel, SquareRoot) {
    Operands ops(3);
    for (int i = 0; i < ROUNDS; ++i) {
        ext a = ops.any();
        a.negative = 0;
        ASSERT_TRUE(same(square_root(a), from_x87(x87_sqrt(to_x87(a))))) << "sqrt " << show(a);
    }
    // Perfect squares, and the neighbours of squares of every width.
    std::mt19937_64& random = ops.random();
    for (int i = 0; i < ROUNDS; ++i) {
        const std::uint64_t r = (random() >> (random() % 33)) | 1;
        const ext root = ext(static_cast<int>(r & 0x7FFF'FFFF));
        const ext square = root * root;
        for (int step = -1; step <= 1; ++step) {
            ext v = square;
            if (step != 0) v.significand += static_cast<std::uint64_t>(step);
            if (!(v.significand & soft::TOP_BIT)) continue;
            ASSERT_TRUE(same(square_root(v), from_x87(x87_sqrt(to_x87(v))))) << "sqrt " << show(v);
        }
    }
    EXPECT_TRUE(same(square_root(-ext(0)), -ext(0)));
    EXPECT_TRUE(same(square_root(ext::from_parts(0, 0, ~std::uint64_t{0})), from_x87(x87_sqrt(0x1.fffffffffffffffep0L))));
}

TEST(SoftModel, RoundIntegralAndFraction) {
    Operands ops(4);
    for (int i = 0; i < ROUNDS; ++i) {
        // Mostly values whose integer part and fraction both show.
        const ext a = ops.random()() % 4 == 0 ? ops.any() : ops.any(70);
        const long double x = to_x87(a);
        ASSERT_TRUE(same(round_integral(a, Rounding::Down), from_x87(x87_round(x, CW_RC_DOWN)))) << "floor " << show(a);
        ASSERT_TRUE(same(round_integral(a, Rounding::Up), from_x87(x87_round(x, CW_RC_UP)))) << "ceil " << show(a);
        ASSERT_TRUE(same(round_integral(a, Rounding::TowardZero), from_x87(x87_round(x, CW_RC_TOWARD_ZERO))))
            << "trunc " << show(a);
        ASSERT_TRUE(same(fraction(a), from_x87(x87_fraction(x)))) << "fraction " << show(a);
    }
    // The signs of zero: -0.4 rounded up is -0; 0.4 rounded down is +0.
    const ext tenth = ext(1) / 10;
    EXPECT_TRUE(same(round_integral(-(tenth * 4), Rounding::Up), -ext(0)));
    EXPECT_TRUE(same(round_integral(tenth * 4, Rounding::Down), ext(0)));
    EXPECT_TRUE(same(round_integral(-(tenth * 4), Rounding::TowardZero), -ext(0)));
    EXPECT_TRUE(same(round_integral(-ext(0), Rounding::Down), -ext(0)));
    EXPECT_TRUE(same(fraction(-ext(3)), -ext(0)));
}

TEST(SoftModel, LoadAndStoreDoubles) {
    Operands ops(5);
    for (int i = 0; i < ROUNDS; ++i) {
        const std::uint64_t bits = ops.bits();
        const double d = __builtin_bit_cast(double, bits);
        ASSERT_TRUE(same(load(bits), from_x87(d))) << std::hex << bits;
        ASSERT_EQ(double_bits(load(bits)), bits) << std::hex << bits;
    }
    // Rounding to a double, subnormals and overflow included: extended
    // values around the whole double range, with tails at the rounding point.
    for (int i = 0; i < ROUNDS; ++i) {
        ext a = ops.any(1100);
        if (ops.random()() % 4 == 0) a.exponent = -1022 - static_cast<int>(ops.random()() % 60);
        if (a.is_zero()) a = ext::from_parts(a.negative, 0, 0);
        const long double x = to_x87(a);
        const double stored = static_cast<double>(x);
        ASSERT_EQ(double_bits(a), __builtin_bit_cast(std::uint64_t, stored)) << show(a);
        if (a.exponent < 1023) {  // the functions round nothing to a double beyond the range
            ASSERT_TRUE(same(round_to_double(a), from_x87(stored))) << show(a);
        }
    }
    constexpr ext largest = load(0x7FEF'FFFF'FFFF'FFFF);
    EXPECT_EQ(double_bits(largest + load(0x7C90'0000'0000'0000)), 0x7FF0'0000'0000'0000u);  // halfway: infinity
    EXPECT_EQ(double_bits(ext::from_parts(1, 1023, 0xFFFF'FFFF'FFFF'FBFF)), 0xFFEF'FFFF'FFFF'FFFFu);  // just below
    EXPECT_EQ(double_bits(ext::from_parts(0, -1075, soft::TOP_BIT)), 0u);  // half the smallest subnormal: even
    EXPECT_EQ(double_bits(ext::from_parts(1, -1075, soft::TOP_BIT + 1)), 0x8000'0000'0000'0001u);
    EXPECT_EQ(double_bits(ext::from_parts(0, -1023, ~std::uint64_t{0})), 0x0010'0000'0000'0000u);  // up to 2^-1022
}

TEST(SoftModel, ConversionsAndConstants) {
    for (int n : {0, 1, -1, 2, 3, 100, 10000, -12345, 2147483647, -2147483647 - 1})
        EXPECT_TRUE(same(ext(n), from_x87(static_cast<long double>(n)))) << n;
    for (double d : {0.5, -0.25, 1e-300, 4.9e-324, -1.7976931348623157e308, 0.1})
        EXPECT_TRUE(same(ext(d), from_x87(d))) << d;
    static_assert(ext(1) + ext(2) == ext(3), "the operations work in constant expressions");
    EXPECT_TRUE(same(DOUBLE_OVERFLOW_THRESHOLD, from_x87(0x1.fffffffffffff8p1023L)));
}

}  // namespace
}  // namespace kav::model
