// The test host must notice what a faulty module would do to a real host:
// an escaped floating-point exception, a register left on the x87 stack, a
// word written where a byte OR belongs. These deliberately faulty functions
// stand in for the module.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "host/test_host.h"
#include "tests/support/test_module.h"

namespace kav::test {

namespace {

#if defined(__i386__)
using Value = std::uint64_t;
#else
using Value = double;
#endif

// Stores an overflowing value and waits: the overflow reaches the host.
std::int32_t overflowing(Value, double* result) {
    volatile long double huge = 0x1p2000L;
    *result = static_cast<double>(huge);
    asm volatile("fwait" ::: "memory");
    return 0;
}

// Leaves one register on the x87 stack.
std::int32_t leaves_a_register(Value, double* result) {
    asm volatile("fld1" ::: "memory");
    std::memset(result, 0, 8);
    return 0;
}

// Writes the flags byte's whole word instead of ORing one bit.
std::int32_t writes_a_word(std::byte* block, double* result) {
    std::uint32_t word = 0x01010101;
    std::memcpy(block + NativeHostLayout::block_flags - 1, &word, 4);
    std::memset(result, 0, 8);
    return 0;
}

FunctionTable table_with(unsigned slot, CodeAddress function) {
    FunctionTable table{};
    table.slots[slot] = function;
    return table;
}

}  // namespace

TEST(HostSelfCheck, NoticesAnEscapedOverflow) {
    host::TestHost host(module_under_test());
    FunctionTable table = table_with(SLOT_ABS, reinterpret_cast<CodeAddress>(overflowing));
    host::Operands op;
    op.slot = SLOT_ABS;
#if defined(__i386__)
    // qemu-i386 does not trap: the status word tells.
    host::Outcome out = host.call(op, &table);
    EXPECT_NE(out.fault().find("overflow"), std::string::npos) << out.fault();
#else
    // The native build traps for real.
    EXPECT_DEATH(host.call(op, &table), "floating-point exception");
#endif
}

TEST(HostSelfCheck, NoticesARegisterLeftOnTheStack) {
    host::TestHost host(module_under_test());
    FunctionTable table = table_with(SLOT_SIGN, reinterpret_cast<CodeAddress>(leaves_a_register));
    host::Operands op;
    op.slot = SLOT_SIGN;
    host::Outcome out = host.call(op, &table);
    EXPECT_NE(out.fault().find("x87 register stack not empty"), std::string::npos) << out.fault();
}

TEST(HostSelfCheck, NoticesAWordWrittenOverTheFlagsByte) {
    host::TestHost host(module_under_test());
    FunctionTable table = table_with(SLOT_ROUND, reinterpret_cast<CodeAddress>(writes_a_word));
    host::Operands op;
    op.slot = SLOT_ROUND;
    host::Outcome out = host.call(op, &table);
    EXPECT_NE(out.fault().find("host memory changed"), std::string::npos) << out.fault();
}

}  // namespace kav::test
