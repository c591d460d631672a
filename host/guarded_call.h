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
//   i386     x87 control word and MXCSR in force; after: x87 status (its
//            stack top before and after), control and tag words, MXCSR, the
//            direction flag; ebx, esi, edi, ebp, the stack pointer and the
//            segment registers kept (fs and gs are loaded again)
//   x86-64   the same but segments; rbx, rbp, r12-r15 kept
//   aarch64  FPCR in force; after: FPCR, FPSR; x19-x28, the frame pointer,
//            sp and d8-d15 kept (what the AAPCS64 asks of a callee)
//
// On x86 the shim trusts no register the call left: it finds its record and
// its own stack again through kav_call_scratch, a pointer set before the call
// to a CallScratch. A process that makes its own memory read-only while
// module code runs points it into memory that stays writable.
#pragma once

#include <cstdint>

#include "host/fp_state.h"

#if defined(__i386__)
#include "host/arch/i386/processor.h"
#elif defined(__x86_64__)
#include "host/arch/x86_64/processor.h"
#elif defined(__aarch64__)
#include "host/arch/aarch64/processor.h"
#else
#error "no call shim for this processor"
#endif

namespace kav::host {

extern "C" void kav_guarded_call(GuardedCall* call);
extern "C" CallScratch* kav_call_scratch;

// Single-value form: f(double x, double* result).
inline GuardedCall value_call(const void* function, std::uint64_t x, void* result, FpSettings settings) {
    GuardedCall c{};
    c.function = reinterpret_cast<std::uintptr_t>(function);
    set_value_arguments(c, x, result);
    set_fp_settings(c, settings);
    return c;
}

// Multi-argument form: f(ArgBlock* block, double* result).
inline GuardedCall block_call(const void* function, void* block, void* result, FpSettings settings) {
    GuardedCall c{};
    c.function = reinterpret_cast<std::uintptr_t>(function);
    set_block_arguments(c, block, result);
    set_fp_settings(c, settings);
    return c;
}

// Module code of machine words, returning one: mcn_main, the builder, the
// entry notification.
inline GuardedCall word_call(const void* function, const std::uintptr_t* words, unsigned count, FpSettings settings) {
    GuardedCall c{};
    c.function = reinterpret_cast<std::uintptr_t>(function);
    set_word_arguments(c, words, count);
    set_fp_settings(c, settings);
    return c;
}

}  // namespace kav::host
