// Calling a numeric function the way the host does, and reading back the
// floating-point unit's state around the call.
//
// The shim (arch/<processor>/guarded_call.S) loads the caller's control
// word, clears the exception flags, makes the call with raw argument words
// (a double operand is never loaded into the caller's own x87), then saves
// the status word, the control word and the tag word, whether the stack
// pointer and the callee-saved registers came back unchanged, and clears the
// exception flags again before restoring the control word.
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
};
static_assert(sizeof(GuardedCall) == 56);
#else
#error "no call shim for this processor"
#endif

extern "C" void kav_guarded_call(GuardedCall* call);

// Single-value form: f(double x, double* result).
inline GuardedCall value_call(const void* function, std::uint64_t x, void* result, std::uint16_t cw) {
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
    c.cw_before = cw;
    return c;
}

// Multi-argument form: f(ArgBlock* block, double* result).
inline GuardedCall block_call(const void* function, void* block, void* result, std::uint16_t cw) {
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
    c.cw_before = cw;
    return c;
}

}  // namespace kav::host
