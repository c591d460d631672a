// White-box checks of the module's own pieces, linked in directly: the
// module state and its binding, behaviour before any binding, the build
// date, and the arithmetic model's rounding steps.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <random>

#include "frame/build_date.h"
#include "frame/entry.h"
#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "numeric/functions.h"
#include "numeric/model.h"

namespace kav {
namespace {

// A minimal host context: just the environment and the constants.
struct MiniHost {
    alignas(8) std::byte context[1024] = {};
    alignas(8) std::byte environment[2048] = {};
    alignas(8) std::byte constants[1024] = {};
    std::uint32_t division_flaw = 0;
    std::uint32_t env_word = 0;

    MiniHost(std::uint32_t flaw, std::uint32_t word, std::uint64_t missing) : division_flaw(flaw), env_word(word) {
        put(context, NativeHostLayout::context_environment, environment);
        put(context, NativeHostLayout::context_constants, constants);
        put(environment, NativeHostLayout::environment_division_flaw, &division_flaw);
        put(environment, NativeHostLayout::environment_env_word, &env_word);
        std::memcpy(constants + NativeHostLayout::constants_missing_value, &missing, 8);
    }
    static void put(std::byte* record, std::size_t offset, const void* address) {
        std::memcpy(record + offset, &address, sizeof address);
    }
};

std::uint64_t bits_of(double d) { return __builtin_bit_cast(std::uint64_t, d); }

// Runs first: the state the library is loaded with, and calls made before
// any host has bound the module.
TEST(ModuleState, BeforeMcnMain) {
    EXPECT_EQ(kav_module_state.host_context, nullptr);
    EXPECT_EQ(kav_module_state.host_word, 0u);
    EXPECT_EQ(kav_module_state.division_flaw, 0u);
    EXPECT_EQ(kav_module_state.env_word, 0u);

    EXPECT_EQ(build_function_table(), nullptr) << "no allocator to ask";
    double result = 1.0;
    EXPECT_EQ(num_sqrt(ValueArg(-1.0), &result), RC_INVALID_ARGUMENT);
    EXPECT_EQ(bits_of(result), UNBOUND_MISSING) << "a quiet NaN when no host is bound";
    EXPECT_EQ(num_abs(ValueArg(__builtin_nan("")), &result), RC_MISSING_OPERAND);
    EXPECT_EQ(bits_of(result), UNBOUND_MISSING);
    EXPECT_EQ(num_sqrt(ValueArg(4.0), &result), RC_OK);
    EXPECT_EQ(result, 2.0);
}

TEST(ModuleState, McnMainCopiesTheEnvironmentWordsOnce) {
    MiniHost first(1, 0xCAFE, 0x7FF0'0000'0000'0002);
    EXPECT_EQ(mcn_main(first.context, 77), &image_info);
    EXPECT_EQ(kav_module_state.host_context, first.context);
    EXPECT_EQ(kav_module_state.host_word, 77u);
    EXPECT_EQ(kav_module_state.division_flaw, 1u);
    EXPECT_EQ(kav_module_state.env_word, 0xCAFEu);

    first.division_flaw = 0;  // later changes do not reach the module...
    first.env_word = 5;
    EXPECT_EQ(kav_module_state.division_flaw, 1u);

    MiniHost second(0, 0xBEEF, 0x7FF0'0000'0000'0003);
    EXPECT_EQ(mcn_main(second.context, 0), &image_info);  // ...until mcn_main runs again
    EXPECT_EQ(kav_module_state.host_context, second.context);
    EXPECT_EQ(kav_module_state.division_flaw, 0u);
    EXPECT_EQ(kav_module_state.env_word, 0xBEEFu);

    double result;
    EXPECT_EQ(num_recip(ValueArg(0.0), &result), RC_INVALID_ARGUMENT);
    EXPECT_EQ(bits_of(result), 0x7FF0'0000'0000'0003u);
}

TEST(ModuleState, DivisionFlawChangesNoResult) {
    MiniHost host(1, 0, 0x7FF0'0000'0000'0002);
    mcn_main(host.context, 0);
    double flawed, sound;
    num_recip(ValueArg(0x1.38cf7b3b0de4p-18), &flawed);
    host.division_flaw = 0;
    mcn_main(host.context, 0);
    num_recip(ValueArg(0x1.38cf7b3b0de4p-18), &sound);
    EXPECT_EQ(bits_of(flawed), bits_of(sound));
}

TEST(BuildDate, ElevenCharactersDayRightAligned) {
    struct Row {
        std::int64_t epoch;
        const char* text;
    };
    for (Row row : {Row{971098901, "Oct  9 2000"}, Row{0, "Jan  1 1970"}, Row{1700000000, "Nov 14 2023"},
                    Row{951782400, "Feb 29 2000"}, Row{4102444799, "Dec 31 2099"}, Row{86399, "Jan  1 1970"},
                    Row{86400 * 31, "Feb  1 1970"}}) {
        EXPECT_STREQ(format_build_date(row.epoch).text, row.text) << row.epoch;
    }
    static_assert(format_build_date(971098901).text[4] == ' ');
}

std::uint16_t control_word() {
    std::uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void load_control_word(std::uint16_t cw) { asm volatile("fldcw %0" ::"m"(cw)); }

long double copysign_ext(long double magnitude, long double sign) { return std::signbit(sign) ? -magnitude : magnitude; }

// The directed rounding step against the C library's floor and ceiling on
// extended values (not only doubles), signs of zero included.
TEST(ArithmeticModel, RoundIntegralIsFloorAndCeiling) {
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
TEST(ArithmeticModel, RoundIntegralLeavesNearestRoundingAndTheMasks) {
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

TEST(ArithmeticModel, FractionIsExactAndLeavesTheWord) {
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

TEST(ArithmeticModel, StoreOverflowThreshold) {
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
