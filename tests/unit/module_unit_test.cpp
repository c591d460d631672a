// White-box checks of the module's own pieces, linked in directly: the
// module state and its binding, behaviour before any binding, the build
// date. (The arithmetic models have tests of their own; that the division
// flaw word changes no result is checked on every vehicle by the
// conformance program.)
#include <gtest/gtest.h>

#include <cstring>

#include "frame/build_date.h"
#include "frame/entry.h"
#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "frame/face/num.h"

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

// The state the library is loaded with, and what calls give before any host
// has bound the module: seen while the program starts, before any test can
// bind it, so that the test does not depend on the order the tests run in.
struct Unbound {
    ModuleState state;
    FunctionTable* table;
    Status negative_sqrt, missing_abs, sqrt_four;
    std::uint64_t negative_sqrt_result, missing_abs_result;
    double sqrt_four_result;
};

Unbound observe_unbound() {
    Unbound u;
    u.state = kav_module_state;
    u.table = build_function_table();
    double result = 1.0;
    u.negative_sqrt = num_sqrt(ValueArg(-1.0), &result);
    u.negative_sqrt_result = bits_of(result);
    u.missing_abs = num_abs(ValueArg(__builtin_nan("")), &result);
    u.missing_abs_result = bits_of(result);
    u.sqrt_four = num_sqrt(ValueArg(4.0), &result);
    u.sqrt_four_result = result;
    return u;
}

const Unbound UNBOUND = observe_unbound();

TEST(ModuleState, BeforeMcnMain) {
    EXPECT_EQ(UNBOUND.state.host_context, nullptr);
    EXPECT_EQ(UNBOUND.state.host_word, 0u);
    EXPECT_EQ(UNBOUND.state.division_flaw, 0u);
    EXPECT_EQ(UNBOUND.state.env_word, 0u);

    EXPECT_EQ(UNBOUND.table, nullptr) << "no allocator to ask";
    EXPECT_EQ(UNBOUND.negative_sqrt, RC_INVALID_ARGUMENT);
    EXPECT_EQ(UNBOUND.negative_sqrt_result, UNBOUND_MISSING) << "a quiet NaN when no host is bound";
    EXPECT_EQ(UNBOUND.missing_abs, RC_MISSING_OPERAND);
    EXPECT_EQ(UNBOUND.missing_abs_result, UNBOUND_MISSING);
    EXPECT_EQ(UNBOUND.sqrt_four, RC_OK);
    EXPECT_EQ(UNBOUND.sqrt_four_result, 2.0);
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

    kav_module_state = {};  // unbound again: the hosts above go out of scope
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

}  // namespace
}  // namespace kav
