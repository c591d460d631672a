// The x86-64 host's side of a guarded call (guarded_call.S beside this
// file): the record the shim reads and fills, how a call's arguments are laid
// into it, and what the floating-point state after the call reads as. Both
// the x87 and MXCSR are in force.
#pragma once

#include <ucontext.h>

#include <cstdint>

#include "host/arch/x87_control.h"
#include "host/fp_state.h"
#include "numeric/arch/x86_64/processor.h"

// A host routine the module calls: the stack comes aligned as the ABI says.
#define KAV_HOST_CALLBACK

namespace kav::host {

struct GuardedCall {
    std::uint64_t function;       // 0
    std::uint64_t int_args[2];    // 8: rdi, rsi
    std::uint64_t fp_arg;         // 24: xmm0
    std::uint16_t cw_before;      // 32
    std::uint16_t sw_after;       // 34
    std::uint16_t cw_after;       // 36
    std::uint16_t tag_after;      // 38
    std::int32_t status;          // 40
    std::int32_t stack_delta;     // 44
    std::uint32_t lost_registers; // 48: bit n set when CALLEE_SAVED[n] came back changed
    std::uint32_t mxcsr_before;   // 52
    std::uint32_t mxcsr_after;    // 56
    std::uint16_t sw_before;      // 60: the status word (its stack top) the call found
    std::uint16_t reserved;       // 62
    std::uint64_t returned;       // 64: rax whole (a pointer's value)
    std::uint64_t stack_top;      // 72: the call's own stack (16-byte aligned), or 0 for the caller's
    std::uint64_t eflags_after;   // 80
};
static_assert(sizeof(GuardedCall) == 88);

// Where the shim keeps what it must find again after the call (see
// guarded_call.h), at the offsets guarded_call.S names.
struct CallScratch {
    std::uint64_t call, own_sp, entry_sp;
    std::uint32_t mxcsr, reserved;
    std::uint64_t rax, rbx, rbp, r12, r13, r14, r15, rsp;
};
static_assert(sizeof(CallScratch) == 96);

inline constexpr const char* CALLEE_SAVED[] = {"rbx", "rbp", "r12", "r13", "r14", "r15"};
inline constexpr const char* SEGMENT_REGISTERS[] = {""};

// The stack pointer module code finds on entry, on a stack of its own whose
// top is `top`: the return address below it.
inline std::uintptr_t entry_stack_pointer(const GuardedCall&, std::uintptr_t top) { return top - 8; }
inline void set_call_stack(GuardedCall& c, std::uintptr_t top) { c.stack_top = top; }
inline constexpr bool SWITCHES_STACK = true;

inline constexpr bool HAS_X87 = true;
// What a process starts with: every SSE exception masked, rounding to
// nearest, no flush to zero.
inline constexpr std::uint32_t DEFAULT_FP_CONTROL = MXCSR_DEFAULT;
// Rounding toward zero with flush-to-zero and denormals-are-zero, masks kept.
inline constexpr std::uint32_t OTHER_FP_CONTROL = MXCSR_DEFAULT | 0x6000 | 0x8000 | 0x0040;
inline constexpr const char* FP_CONTROL_NAME = "MXCSR";

inline void set_fp_settings(GuardedCall& c, FpSettings settings) {
    c.cw_before = settings.x87_control;
    c.mxcsr_before = settings.control;
}

// f(double x, double* result): x in xmm0, the pointer in rdi.
inline void set_value_arguments(GuardedCall& c, std::uint64_t x, void* result) {
    c.fp_arg = x;
    c.int_args[0] = reinterpret_cast<std::uint64_t>(result);
}

// f(ArgBlock* block, double* result): rdi, rsi.
inline void set_block_arguments(GuardedCall& c, void* block, void* result) {
    c.int_args[0] = reinterpret_cast<std::uint64_t>(block);
    c.int_args[1] = reinterpret_cast<std::uint64_t>(result);
}

inline FpState fp_state_after(const GuardedCall& c, std::uint16_t) {
    FpState s;
    s.status_word = c.sw_after;
    s.control_word = c.cw_after;
    s.tag_word = c.tag_after;
    s.fp_control_before = c.mxcsr_before & ~0x3Fu;
    s.fp_control_after = c.mxcsr_after & ~0x3Fu;
    s.fp_flags = static_cast<std::uint16_t>(c.mxcsr_after & 0x3F);  // the same order: IE DE ZE OE UE PE
    s.status_word_before = c.sw_before;
    s.direction_flag = (c.eflags_after & EFLAGS_DIRECTION) != 0;
    s.lost_registers = c.lost_registers;
    return s;
}

// Module code called with machine words (mcn_main, the builder): at most two,
// in rdi, rsi.
inline void set_word_arguments(GuardedCall& c, const std::uintptr_t* words, unsigned count) {
    for (unsigned i = 0; i < count && i < 2; ++i) c.int_args[i] = words[i];
}
// What such code returned, whole.
inline std::uintptr_t returned_word(const GuardedCall& c) { return static_cast<std::uintptr_t>(c.returned); }

// The code address a signal interrupted.
inline std::uintptr_t code_address(const ucontext_t& uc) { return static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_RIP]); }

}  // namespace kav::host
