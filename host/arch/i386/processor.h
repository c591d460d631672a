// The 32-bit host's side of a guarded call (guarded_call.S beside this file):
// the record the shim reads and fills, how a call's arguments are laid into
// it, and what the floating-point state after the call reads as. Only the
// x87 is in use here.
#pragma once

// The Windows host built from these headers (tests/wine) has no <ucontext.h>.
#if __has_include(<ucontext.h>)
#include <ucontext.h>
#define KAV_HAS_UCONTEXT 1
#endif

#include <cstdint>

#include "host/arch/x87_control.h"
#include "host/fp_state.h"

// A host routine the module calls: the module keeps the stack only 4-byte
// aligned, so the routine realigns it.
#define KAV_HOST_CALLBACK __attribute__((force_align_arg_pointer))

namespace kav::host {

struct GuardedCall {
    std::uint32_t function;       // 0
    std::uint32_t words[4];       // 4: argument words, lowest address first
    std::uint32_t word_count;     // 20
    std::uint16_t cw_before;      // 24
    std::uint16_t sw_after;       // 26
    std::uint16_t cw_after;       // 28
    std::uint16_t tag_after;      // 30
    std::int32_t status;          // 32
    std::int32_t stack_delta;     // 36
    std::uint32_t lost_registers; // 40: bit n set when CALLEE_SAVED[n] came back changed
    std::uint32_t stack_top;      // 44: the call's own stack, or 0 for the caller's
    std::uint32_t mxcsr_before;   // 48
    std::uint32_t mxcsr_after;    // 52
    std::uint16_t sw_before;      // 56: the status word (its stack top) the call found
    std::uint16_t segments;       // 58: bit n set when SEGMENT_REGISTERS[n] came back changed
    std::uint32_t eflags_after;   // 60
};
static_assert(sizeof(GuardedCall) == 64);

// Where the shim keeps what it must find again after the call (see
// guarded_call.h), at the offsets guarded_call.S names.
struct CallScratch {
    std::uint32_t call, own_sp, entry_sp, mxcsr;
    std::uint16_t ds, es, fs, gs, ds_after, es_after;
    std::uint32_t eax, ebx, esi, edi, ebp, esp;
};
static_assert(sizeof(CallScratch) == 52);

inline constexpr const char* CALLEE_SAVED[] = {"ebx", "esi", "edi", "ebp"};
inline constexpr const char* SEGMENT_REGISTERS[] = {"ds", "es", "fs", "gs"};

// The stack pointer module code finds on entry, on a stack of its own whose
// top is `top`: the argument words below it, then the return address.
inline std::uintptr_t entry_stack_pointer(const GuardedCall& c, std::uintptr_t top) { return top - 4 * c.word_count - 4; }
inline void set_call_stack(GuardedCall& c, std::uintptr_t top) { c.stack_top = static_cast<std::uint32_t>(top); }
inline constexpr bool SWITCHES_STACK = true;

inline constexpr bool HAS_X87 = true;
// MXCSR as a process starts with it (every SSE exception masked, rounding to
// nearest): the module uses no SSE, so it is called under this word only,
// and must leave it so.
inline constexpr std::uint32_t DEFAULT_FP_CONTROL = 0x1F80;
inline constexpr std::uint32_t OTHER_FP_CONTROL = DEFAULT_FP_CONTROL;
inline constexpr const char* FP_CONTROL_NAME = "MXCSR";

inline void set_fp_settings(GuardedCall& c, FpSettings settings) {
    c.cw_before = settings.x87_control;
    c.mxcsr_before = settings.control;
}

// f(double x, double* result): the double's two words, then the pointer.
inline void set_value_arguments(GuardedCall& c, std::uint64_t x, void* result) {
    c.words[0] = static_cast<std::uint32_t>(x);
    c.words[1] = static_cast<std::uint32_t>(x >> 32);
    c.words[2] = reinterpret_cast<std::uint32_t>(result);
    c.word_count = 3;
}

// f(ArgBlock* block, double* result).
inline void set_block_arguments(GuardedCall& c, void* block, void* result) {
    c.words[0] = reinterpret_cast<std::uint32_t>(block);
    c.words[1] = reinterpret_cast<std::uint32_t>(result);
    c.word_count = 2;
}

inline FpState fp_state_after(const GuardedCall& c, std::uint16_t) {
    FpState s;
    s.status_word = c.sw_after;
    s.status_word_before = c.sw_before;
    s.control_word = c.cw_after;
    s.tag_word = c.tag_after;
    s.fp_control_before = c.mxcsr_before & ~0x3Fu;
    s.fp_control_after = c.mxcsr_after & ~0x3Fu;
    s.fp_flags = static_cast<std::uint16_t>(c.mxcsr_after & 0x3F);  // IE DE ZE OE UE PE, as the x87's
    s.direction_flag = (c.eflags_after & EFLAGS_DIRECTION) != 0;
    s.lost_registers = c.lost_registers;
    s.segments_changed = c.segments;
    return s;
}

// Module code called with machine words (mcn_main, the builder, the entry
// notification): the words pushed, the first lowest.
inline void set_word_arguments(GuardedCall& c, const std::uintptr_t* words, unsigned count) {
    for (unsigned i = 0; i < count && i < 4; ++i) c.words[i] = static_cast<std::uint32_t>(words[i]);
    c.word_count = count;
}
// What such code returned, whole.
inline std::uintptr_t returned_word(const GuardedCall& c) { return static_cast<std::uint32_t>(c.status); }

// The code address a signal interrupted, for the driver's fault reports.
#if KAV_HAS_UCONTEXT
inline std::uintptr_t code_address(const ucontext_t& uc) { return static_cast<std::uintptr_t>(uc.uc_mcontext.gregs[REG_EIP]); }
#endif

}  // namespace kav::host
