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
    std::uint32_t registers_kept; // 40
    std::uint32_t stack_top;      // 44: the call's own stack, or 0 for the caller's
};
static_assert(sizeof(GuardedCall) == 48);

// The stack pointer module code finds on entry, on a stack of its own whose
// top is `top`: the argument words below it, then the return address.
inline std::uintptr_t entry_stack_pointer(const GuardedCall& c, std::uintptr_t top) { return top - 4 * c.word_count - 4; }
inline void set_call_stack(GuardedCall& c, std::uintptr_t top) { c.stack_top = static_cast<std::uint32_t>(top); }
inline constexpr bool SWITCHES_STACK = true;

inline constexpr bool HAS_X87 = true;
// No other floating-point control register in use.
inline constexpr std::uint32_t DEFAULT_FP_CONTROL = 0;
inline constexpr std::uint32_t OTHER_FP_CONTROL = 0;
inline constexpr const char* FP_CONTROL_NAME = "MXCSR";

inline void set_fp_settings(GuardedCall& c, FpSettings settings) { c.cw_before = settings.x87_control; }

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
    s.control_word = c.cw_after;
    s.tag_word = c.tag_after;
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
