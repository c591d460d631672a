// The x87 model's own steps: the directed rounding step against the C
// library's floor and ceiling on extended values, the control word it
// leaves, the partial remainder, the overflow threshold of a store.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "numeric/model.h"

namespace kav {
namespace {

std::uint16_t control_word() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void load_control_word(std::uint16_t cw) { asm volatile("fldcw %0" ::"m"(cw)); }

long double copysign_ext(long double magnitude, long double sign) { return std::signbit(sign) ? -magnitude : magnitude; }

// The directed rounding step against the C library's floor and ceiling on
// extended values (not only doubles), signs of zero included.
TEST(X87Model, RoundIntegralIsFloorAndCeiling) {
    std::mt19937_64 random(12345);
    std::vector<long double> values = {0.0L, -0.0L, 0.5L, -0.5L, 0.7L, -0.7L, 0.3L, -0.3L, 1.0L, -1.0L,
                                       0x1p62L, -0x1p62L, 0x1p63L - 0.5L, 0x1p63L, 0x1p64L, 1e300L, -1e300L,
                                       0x1p-16000L, -0x1p-16000L, 4503599627370495.5L, 0.49999999999999999997L};
    for (int i = 0; i < 20000; ++i) {
        long double v = std::ldexp(static_cast<long double>(random()) / 0x1p64L, static_cast<int>(random() % 140) - 70);
        values.push_back(random() & 1 ? v : -v);
    }
    for (long double v : values) {
        long double down = model::round_integral(v, model::Rounding::Down);
        long double up = model::round_integral(v, model::Rounding::Up);
        long double want_down = std::floor(v), want_up = std::ceil(v);
        if (want_down == 0) want_down = copysign_ext(0.0L, v);
        if (want_up == 0) want_up = copysign_ext(0.0L, v);
        EXPECT_TRUE(down == want_down && std::signbit(down) == std::signbit(want_down)) << static_cast<double>(v);
        EXPECT_TRUE(up == want_up && std::signbit(up) == std::signbit(want_up)) << static_cast<double>(v);
    }
}

// After the step, rounding to nearest with 64-bit precision is in force; the
// exception masks are never changed.
TEST(X87Model, RoundIntegralLeavesNearestRoundingAndTheMasks) {
    std::uint16_t saved = control_word();
    for (std::uint16_t before : {0x037F, 0x0F7F, 0x077F, 0x0B7F, 0x027F, 0x007F, 0x0C7F, 0x1F72 | 0x003F}) {
        load_control_word(before);
        volatile long double v = 2.5L;
        long double r = model::round_integral(v, model::Rounding::Down);
        std::uint16_t after = control_word();
        load_control_word(saved);
        EXPECT_EQ(r, 2.0L);
        EXPECT_EQ(after & 0x0F00, 0x0300) << std::hex << before;
        EXPECT_EQ(after & ~0x0F00, before & ~0x0F00) << std::hex << before;
    }
}

TEST(X87Model, FractionIsExactAndLeavesTheWord) {
    std::uint16_t saved = control_word();
    load_control_word(0x0F7F);  // truncating, 64-bit
    long double a = model::fraction(562949953421312.5L);
    long double b = model::fraction(0x1p52L + 0.75L);
    long double c = model::fraction(-7.25L);
    std::uint16_t after = control_word();
    load_control_word(saved);
    EXPECT_EQ(a, 0.5L);
    EXPECT_EQ(b, 0.75L);
    EXPECT_EQ(c, -0.25L);
    EXPECT_EQ(after, 0x0F7F);
}

TEST(X87Model, StoreOverflowThreshold) {
    // The largest double is 2^1024 - 2^971; halfway to 2^1024 a store rounds
    // to the even neighbour, 2^1024.
    EXPECT_FALSE(model::store_overflows(0x1.fffffffffffffp1023L));
    EXPECT_FALSE(model::store_overflows(0x1.fffffffffffff7fep1023L));  // just below halfway
    EXPECT_FALSE(model::store_overflows(-0x1.fffffffffffff7fep1023L));
    EXPECT_TRUE(model::store_overflows(0x1.fffffffffffff8p1023L));  // halfway
    EXPECT_TRUE(model::store_overflows(-0x1.fffffffffffff8p1023L));
    EXPECT_TRUE(model::store_overflows(0x1.fffffffffffffcp1023L));
    EXPECT_TRUE(model::store_overflows(-0x1p1024L));
}

}  // namespace
}  // namespace kav
