// The test host must notice what a faulty module would do to a real host:
// an escaped floating-point exception, a register left on the x87 stack, a
// changed MXCSR or FPCR, a lost callee-saved register, a word written where
// a byte OR belongs. These deliberately faulty functions stand in for the
// module.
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

#if defined(__i386__) || defined(__x86_64__)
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
#endif

#if defined(__i386__) || defined(__x86_64__)
// Sets MXCSR to round toward zero and leaves it so.
std::int32_t changes_mxcsr(Value, double* result) {
    std::uint32_t word;
    asm volatile("stmxcsr %0" : "=m"(word));
    word |= 0x6000;
    asm volatile("ldmxcsr %0" ::"m"(word));
    std::memset(result, 0, 8);
    return 0;
}
#endif

#if defined(__x86_64__)
// Divides zero by zero in SSE (masked): only the flag tells.
std::int32_t raises_sse_invalid(Value x, double* result) {
    double zero = x * 0.0;
    asm volatile("divsd %1, %0" : "+x"(zero) : "x"(zero));
    std::memcpy(result, &zero, 8);
    return 0;
}
#endif

#if defined(__aarch64__)
std::int32_t changes_fpcr(Value, double* result) {
    std::uint64_t fpcr;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr));
    fpcr |= 0x00C0'0000;  // rounding toward zero
    asm volatile("msr fpcr, %0" ::"r"(fpcr));
    std::memset(result, 0, 8);
    return 0;
}

// 0/0: qemu does not trap, but the invalid-operation flag goes up in FPSR.
std::int32_t raises_fpsr_invalid(Value, double* result) {
    double zero = 0.0;
    asm volatile("fdiv %d0, %d0, %d0" : "+w"(zero));
    std::memcpy(result, &zero, 8);
    return 0;
}

#endif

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

#if defined(__i386__) || defined(__x86_64__)
// Functions that return with a register or flag changed that a callee must
// keep, or that call the host's allocator; in assembly, since a compiler
// would keep the registers.
extern "C" std::int32_t kav_sets_direction(Value, double*);
extern "C" std::int32_t kav_moves_stack_top(Value, double*);
extern "C" std::int32_t kav_clobbers_frame(Value, double*);
extern "C" std::int32_t kav_calls_allocator(Value, double*);
asm(R"(
    .text
    .globl kav_sets_direction
kav_sets_direction:
    std
    xorl %eax, %eax
    ret
    .globl kav_moves_stack_top
kav_moves_stack_top:
    fincstp
    xorl %eax, %eax
    ret
)"
#if defined(__i386__)
R"(
    .globl kav_clobbers_frame
kav_clobbers_frame:
    xorl %ebx, %ebx
    xorl %ebp, %ebp
    xorl %eax, %eax
    ret
)"
#else
R"(
    .globl kav_clobbers_frame
kav_clobbers_frame:
    xorl %ebx, %ebx
    xorl %ebp, %ebp
    xorl %r15d, %r15d
    xorl %eax, %eax
    ret
)"
#endif
);

// Asks the host's allocator for memory, as only the builder may. (A
// stand-in has no context of its own: the result's place in the test host's
// arena leads to the allocator.)
extern "C" std::int32_t kav_calls_allocator(Value, double* result) {
    using Allocate = void* (*)(const std::byte*, std::uint32_t, std::uint32_t);
    const std::byte* allocator = reinterpret_cast<const std::byte*>(result) - host::arena::RESULT + host::arena::ALLOCATOR;
    Allocate allocate;
    std::memcpy(&allocate, allocator + NativeHostLayout::allocator_allocate, sizeof allocate);
    for (int i = 0; i < 3; ++i) allocate(allocator, 100000, 6);
    std::memset(result, 0, 8);
    return 0;
}
#endif

#if defined(__aarch64__)
// Functions that return with a callee-saved register changed; in assembly,
// since a compiler would save and restore the register.
extern "C" std::int32_t kav_clobbers_x19(Value, double*);
extern "C" std::int32_t kav_clobbers_d8(Value, double*);
asm(R"(
    .text
    .globl kav_clobbers_x19
    .type kav_clobbers_x19, %function
kav_clobbers_x19:
    mov x19, #7
    mov w0, #0
    ret
    .globl kav_clobbers_d8
    .type kav_clobbers_d8, %function
kav_clobbers_d8:
    fmov d8, xzr
    mov w0, #0
    ret
)");
#endif

host::Outcome call_stand_in(unsigned slot, CodeAddress function) {
    host::TestHost host(module_under_test());
    FunctionTable table = table_with(slot, function);
    host::Operands op;
    op.slot = slot;
    return host.call(op, &table);
}

#if defined(__i386__) || defined(__x86_64__)
TEST(HostSelfCheck, NoticesAnEscapedOverflow) {
#if defined(__i386__)
    // qemu-i386 does not trap: the status word tells.
    host::Outcome out = call_stand_in(SLOT_ABS, reinterpret_cast<CodeAddress>(overflowing));
    EXPECT_NE(out.fault().find("overflow"), std::string::npos) << out.fault();
#else
    // The native build traps for real.
    EXPECT_DEATH(call_stand_in(SLOT_ABS, reinterpret_cast<CodeAddress>(overflowing)), "floating-point exception");
#endif
}
#endif

// Stand-ins that the call shim must catch, and what the fault says.
struct StandIn {
    const char* name;
    CodeAddress function;
    const char* fault;
};

const StandIn STAND_INS[] = {
#if defined(__i386__) || defined(__x86_64__)
    {"a register left on the x87 stack", reinterpret_cast<CodeAddress>(leaves_a_register), "x87 register stack not empty"},
    {"a changed MXCSR", reinterpret_cast<CodeAddress>(changes_mxcsr), "MXCSR changed (00001F80 -> 00007F80)"},
    {"the direction flag left set", reinterpret_cast<CodeAddress>(kav_sets_direction), "direction flag left set"},
    {"the x87 stack top moved", reinterpret_cast<CodeAddress>(kav_moves_stack_top), "x87 stack top moved (0 -> 1)"},
#if defined(__i386__)
    {"ebx and ebp changed", reinterpret_cast<CodeAddress>(kav_clobbers_frame),
     "callee-saved registers not preserved (ebx, ebp)"},
#else
    {"rbx, rbp and r15 changed", reinterpret_cast<CodeAddress>(kav_clobbers_frame),
     "callee-saved registers not preserved (rbx, rbp, r15)"},
#endif
    {"the host's allocator called", reinterpret_cast<CodeAddress>(kav_calls_allocator),
     "the host's allocator called 3 times (first for 100000 bytes, kind 6), which a numeric function never does"},
#endif
#if defined(__x86_64__)
    {"an SSE exception flag", reinterpret_cast<CodeAddress>(raises_sse_invalid), "invalid-operation flag raised in MXCSR"},
#endif
#if defined(__aarch64__)
    {"a changed FPCR", reinterpret_cast<CodeAddress>(changes_fpcr), "FPSR/FPCR changed"},
    {"an FPSR exception flag", reinterpret_cast<CodeAddress>(raises_fpsr_invalid), "invalid-operation flag raised in FPSR"},
    {"x19 changed", reinterpret_cast<CodeAddress>(kav_clobbers_x19), "callee-saved registers not preserved"},
    {"d8 changed", reinterpret_cast<CodeAddress>(kav_clobbers_d8), "callee-saved registers not preserved"},
#endif
};

TEST(HostSelfCheck, NoticesWhatACallLeavesBehind) {
    for (const StandIn& s : STAND_INS) {
        host::Outcome out = call_stand_in(SLOT_SIGN, s.function);
        EXPECT_NE(out.fault().find(s.fault), std::string::npos) << s.name << ": " << out.fault();
    }
}

TEST(HostSelfCheck, NoticesAWordWrittenOverTheFlagsByte) {
    host::Outcome out = call_stand_in(SLOT_ROUND, reinterpret_cast<CodeAddress>(writes_a_word));
    EXPECT_NE(out.fault().find("host memory changed"), std::string::npos) << out.fault();
}

}  // namespace kav::test
