// Calling a numeric function the way the host does, and reading back the
// processor's floating-point state around the call.
//
// The shim (arch/<processor>/guarded_call.S) puts the caller's
// floating-point settings in force, clears the exception flags, fills the
// callee-saved registers with known values, makes the call with raw argument
// words (a double operand is never loaded into the caller's own x87), then
// records the status, the floating-point state after the call, whether the
// stack pointer and the callee-saved registers came back unchanged, and
// restores the settings it found. Per processor:
//   i386     x87 control word in force; after: x87 status, control and tag
//            words; esi, edi (and ebx, ebp through the frame) kept
//   x86-64   x87 control word and MXCSR in force; after: x87 status, control
//            and tag words, MXCSR; rbx, rbp, r12-r15 kept
//   aarch64  FPCR in force; after: FPCR, FPSR; x19-x28, the frame pointer,
//            sp and d8-d15 kept (what the AAPCS64 asks of a callee)
#pragma once

#include <cstdint>

namespace kav::host {

#if defined(__i386__)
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
};
static_assert(sizeof(GuardedCall) == 44);
#elif defined(__x86_64__)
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
    std::uint32_t registers_kept; // 48
    std::uint32_t mxcsr_before;   // 52
    std::uint32_t mxcsr_after;    // 56
    std::uint32_t reserved;       // 60
};
static_assert(sizeof(GuardedCall) == 64);
#elif defined(__aarch64__)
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
};
static_assert(sizeof(GuardedCall) == 72);
#else
#error "no call shim for this processor"
#endif

extern "C" void kav_guarded_call(GuardedCall* call);

// The floating-point settings of a call: the x87 control word where there
// is an x87, and the other unit's control register (MXCSR, FPCR) where
// there is one.
struct FpSettings {
    std::uint16_t x87_control;
    std::uint32_t control;
};

inline void set_fp_settings(GuardedCall& c, FpSettings settings) {
#if defined(__i386__)
    c.cw_before = settings.x87_control;
#elif defined(__x86_64__)
    c.cw_before = settings.x87_control;
    c.mxcsr_before = settings.control;
#else
    c.fpcr_before = settings.control;
#endif
}

// Single-value form: f(double x, double* result).
inline GuardedCall value_call(const void* function, std::uint64_t x, void* result, FpSettings settings) {
    GuardedCall c{};
    c.function = reinterpret_cast<std::uintptr_t>(function);
#if defined(__i386__)
    c.words[0] = static_cast<std::uint32_t>(x);
    c.words[1] = static_cast<std::uint32_t>(x >> 32);
    c.words[2] = reinterpret_cast<std::uint32_t>(result);
    c.word_count = 3;
#else
    c.fp_arg = x;
    c.int_args[0] = reinterpret_cast<std::uint64_t>(result);
#endif
    set_fp_settings(c, settings);
    return c;
}

// Multi-argument form: f(ArgBlock* block, double* result).
inline GuardedCall block_call(const void* function, void* block, void* result, FpSettings settings) {
    GuardedCall c{};
    c.function = reinterpret_cast<std::uintptr_t>(function);
#if defined(__i386__)
    c.words[0] = reinterpret_cast<std::uint32_t>(block);
    c.words[1] = reinterpret_cast<std::uint32_t>(result);
    c.word_count = 2;
#else
    c.int_args[0] = reinterpret_cast<std::uint64_t>(block);
    c.int_args[1] = reinterpret_cast<std::uint64_t>(result);
#endif
    set_fp_settings(c, settings);
    return c;
}

}  // namespace kav::host
