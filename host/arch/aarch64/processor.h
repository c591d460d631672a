// The aarch64 host's side of a guarded call (guarded_call.S beside this
// file): the record the shim reads and fills, how a call's arguments are laid
// into it, and what the floating-point state after the call reads as. There
// is no x87: FPCR and FPSR stand in.
#pragma once

#include <ucontext.h>

#include <cstdint>

#include "host/fp_state.h"

// A host routine the module calls: the stack comes aligned as the ABI says.
#define KAV_HOST_CALLBACK

namespace kav::host {

struct GuardedCall {
    std::uint64_t function;       // 0
    std::uint64_t int_args[2];    // 8: x0, x1
    std::uint64_t fp_arg;         // 24: d0
    std::uint64_t fpcr_before;    // 32: asked for; as the processor took it after the call
    std::uint64_t fpcr_after;     // 40
    std::uint64_t fpsr_after;     // 48: the flags the call raised
    std::int32_t status;          // 56
    std::int32_t stack_delta;     // 60
    std::uint32_t registers_kept; // 64
    std::uint32_t reserved;       // 68
    std::uint64_t returned;       // 72: x0 whole (a pointer's value)
};
static_assert(sizeof(GuardedCall) == 80);

// This shim keeps what it must find again on its own stack, which the call
// gets back with its frame pointer (see guarded_call.h).
struct CallScratch {
    std::uint64_t unused;
};

inline constexpr const char* CALLEE_SAVED[] = {"x19-x29 or d8-d15"};
inline constexpr const char* SEGMENT_REGISTERS[] = {""};

// This shim calls on the caller's own stack.
inline void set_call_stack(GuardedCall&, std::uintptr_t) {}
inline constexpr bool SWITCHES_STACK = false;
inline std::uintptr_t entry_stack_pointer(const GuardedCall&, std::uintptr_t top) { return top; }

inline constexpr bool HAS_X87 = false;
// What a process starts with.
inline constexpr std::uint32_t DEFAULT_FP_CONTROL = 0;
// Rounding toward zero, flush-to-zero and the default NaN.
inline constexpr std::uint32_t OTHER_FP_CONTROL = 0x00C0'0000 | 0x0100'0000 | 0x0200'0000;
inline constexpr const char* FP_CONTROL_NAME = "FPSR/FPCR";

inline void set_fp_settings(GuardedCall& c, FpSettings settings) { c.fpcr_before = settings.control; }

// f(double x, double* result): x in d0, the pointer in x0.
inline void set_value_arguments(GuardedCall& c, std::uint64_t x, void* result) {
    c.fp_arg = x;
    c.int_args[0] = reinterpret_cast<std::uint64_t>(result);
}

// f(ArgBlock* block, double* result): x0, x1.
inline void set_block_arguments(GuardedCall& c, void* block, void* result) {
    c.int_args[0] = reinterpret_cast<std::uint64_t>(block);
    c.int_args[1] = reinterpret_cast<std::uint64_t>(result);
}

// Without an x87 the control word is the one asked for, which nothing can
// change, and the stack is empty.
inline FpState fp_state_after(const GuardedCall& c, std::uint16_t cw_asked) {
    FpState s;
    s.control_word = cw_asked;
    s.fp_control_before = static_cast<std::uint32_t>(c.fpcr_before);
    s.fp_control_after = static_cast<std::uint32_t>(c.fpcr_after);
    const std::uint64_t fpsr = c.fpsr_after;  // IOC 0, DZC 1, OFC 2, UFC 3, IXC 4, IDC 7
    s.fp_flags = static_cast<std::uint16_t>((fpsr & 0x01) | (fpsr & 0x02) << 1 | (fpsr & 0x04) << 1 |
                                            (fpsr & 0x08) << 1 | (fpsr & 0x10) << 1 | (fpsr & 0x80) >> 6);
    s.lost_registers = c.registers_kept ? 0 : 1;
    return s;
}

// Module code called with machine words (mcn_main, the builder): at most two,
// in x0, x1.
inline void set_word_arguments(GuardedCall& c, const std::uintptr_t* words, unsigned count) {
    for (unsigned i = 0; i < count && i < 2; ++i) c.int_args[i] = words[i];
}
// What such code returned, whole.
inline std::uintptr_t returned_word(const GuardedCall& c) { return static_cast<std::uintptr_t>(c.returned); }

// The caller's own x87 control word, around calls that leave theirs in
// force (none here).
inline std::uint16_t own_x87_control() { return 0; }
inline void restore_x87_control(std::uint16_t) {}

// The code address a signal interrupted.
inline std::uintptr_t code_address(const ucontext_t& uc) { return static_cast<std::uintptr_t>(uc.uc_mcontext.pc); }

}  // namespace kav::host
