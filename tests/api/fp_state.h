// The calling thread's floating-point state, as the library's callers may
// set it: installed, read back and compared. On x86-64 the x87 control word
// and exception flags and the MXCSR; on aarch64 FPCR and FPSR.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kav::test {

#if defined(__x86_64__)

struct FpState {
    std::uint16_t control = 0x037F;  // x87 control word
    std::uint16_t flags = 0;         // x87 status word: exception flags, stack fault, summary (bits 0-7)
    std::uint32_t mxcsr = 0x1F80;

    // The x87 environment as fnstenv writes it in 64-bit mode.
    struct Environment {
        std::uint32_t control, status, tags, rest[4];
    };

    static FpState current() {
        Environment env;
        std::uint32_t csr;
        asm volatile("fnstenv %0\n\tfldenv %0\n\tstmxcsr %1" : "=m"(env), "=m"(csr));
        return {static_cast<std::uint16_t>(env.control), static_cast<std::uint16_t>(env.status & 0xFF), csr};
    }

    // Puts this state in force; returns it as read back.
    FpState install() const {
        Environment env;
        asm volatile("fnstenv %0" : "=m"(env));
        env.control = (env.control & 0xFFFF0000u) | control;
        env.status = (env.status & 0xFFFFFF00u) | flags;
        asm volatile("fldenv %0\n\tldmxcsr %1" : : "m"(env), "m"(mxcsr));
        return current();
    }

    static void restore_usual() { FpState{}.install(); }

    std::string describe() const {
        char text[80];
        std::snprintf(text, sizeof text, "x87 control %04X flags %02X, MXCSR %08X", control, flags, mxcsr);
        return text;
    }
    bool operator==(const FpState&) const = default;
};

// States a caller may have in force: other precisions and roundings, every
// exception unmasked, flush-to-zero and denormals-are-zero, flags already set.
inline std::vector<FpState> unusual_fp_states() {
    return {
        {},                        // the usual state
        {0x027F, 0, 0x1F80},       // 53-bit precision
        {0x0F7F, 0, 0x7F80},       // toward zero on both units
        {0x077F, 0, 0x3F80},       // down on both units
        {0x0360, 0, 0x0000},       // every exception unmasked on both units
        {0x1372, 0, 0x1F80},       // the host's word: invalid, zero-divide and overflow unmasked
        {0x037F, 0x3F, 0x9FFF},    // every flag already set; flush-to-zero, denormals-are-zero
        {0x0B7F, 0x21, 0x5FA1},    // up on both units, some flags set
    };
}

#elif defined(__aarch64__)

struct FpState {
    std::uint64_t fpcr = 0;
    std::uint64_t fpsr = 0;

    static FpState current() {
        FpState s;
        asm volatile("mrs %0, fpcr\n\tmrs %1, fpsr" : "=r"(s.fpcr), "=r"(s.fpsr));
        return s;
    }
    FpState install() const {
        asm volatile("msr fpcr, %0\n\tmsr fpsr, %1" : : "r"(fpcr), "r"(fpsr));
        return current();
    }
    static void restore_usual() { FpState{}.install(); }
    std::string describe() const {
        char text[64];
        std::snprintf(text, sizeof text, "FPCR %08llX FPSR %08llX", static_cast<unsigned long long>(fpcr),
                      static_cast<unsigned long long>(fpsr));
        return text;
    }
    bool operator==(const FpState&) const = default;
};

// Rounding modes (FPCR bits 22-23), flush-to-zero (24), default NaN (25),
// exception traps (8-12, where the processor has them), flags already set.
inline std::vector<FpState> unusual_fp_states() {
    return {{0, 0}, {0x00C00000, 0}, {0x00400000, 0}, {0x00800000, 0x9F}, {0x03000000, 0}, {0x00001F00, 0}};
}

#endif

}  // namespace kav::test
