// The 128- by 64-bit division of numeric/: (high * 2^64 + low) / divisor and
// its remainder, for high < divisor (so that the quotient fits 64 bits), at
// run time and in constant expressions. x86-64 has it as one instruction
// (divq); elsewhere it is long division in halves of 32 bits, two 64-bit
// divisions and their corrections, which need no run-time library.
//
// The processor is named here and nowhere else in numeric/'s direct forms,
// which take their ways by WIDE_DIVIDE_INSTRUCTION: a long division that is
// one instruction takes operands that a slower one leaves to the model.
#pragma once

#include <bit>
#include <cstdint>

namespace kav {

#if defined(__x86_64__)
inline constexpr bool WIDE_DIVIDE_INSTRUCTION = true;
#else
inline constexpr bool WIDE_DIVIDE_INSTRUCTION = false;
#endif

// (hi:lo) / d for hi < d and d with its top bit set: the 64-bit quotient,
// and the remainder in rem. Two steps of schoolbook division in base 2^32:
// each guesses a 32-bit digit of the quotient from the divisor's high half,
// which may come out up to two too large; the test against the next digit
// removes nearly every such guess, and the loop the rest.
[[gnu::always_inline]] constexpr std::uint64_t divide_in_halves(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                                              std::uint64_t& rem) {
    using u64 = std::uint64_t;
    constexpr u64 BASE = u64{1} << 32;
    const u64 d1 = d >> 32, d0 = d & (BASE - 1);
    const u64 lo1 = lo >> 32, lo0 = lo & (BASE - 1);

    u64 q1 = hi / d1, r = hi - q1 * d1;
    while (q1 >= BASE || q1 * d0 > ((r << 32) | lo1)) {
        --q1;
        r += d1;
        if (r >= BASE) break;
    }
    const u64 mid = (hi << 32 | lo1) - q1 * d;  // the partial remainder, below d

    u64 q0 = mid / d1;
    r = mid - q0 * d1;
    while (q0 >= BASE || q0 * d0 > ((r << 32) | lo0)) {
        --q0;
        r += d1;
        if (r >= BASE) break;
    }
    rem = (mid << 32 | lo0) - q0 * d;
    return q1 << 32 | q0;
}

// The division for a divisor with its top bit set.
[[gnu::always_inline]] constexpr std::uint64_t wide_divide_normalized(std::uint64_t hi, std::uint64_t lo,
                                                                    std::uint64_t d, std::uint64_t& rem) {
#if defined(__x86_64__)
    if (!__builtin_is_constant_evaluated()) {
        std::uint64_t q, r;
        asm("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
        rem = r;
        return q;
    }
#endif
    return divide_in_halves(hi, lo, d, rem);
}

// The long division for any divisor: the divisor moved up to its top bit,
// the dividend with it.
[[gnu::always_inline]] constexpr std::uint64_t long_divide(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                                         std::uint64_t& rem) {
    const int shift = std::countl_zero(d);
    if (shift == 0) return divide_in_halves(hi, lo, d, rem);
    const std::uint64_t q = divide_in_halves(hi << shift | lo >> (64 - shift), lo << shift, d << shift, rem);
    rem >>= shift;
    return q;
}

// The division for any divisor.
[[gnu::always_inline]] constexpr std::uint64_t wide_divide(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                                         std::uint64_t& rem) {
    if (WIDE_DIVIDE_INSTRUCTION && !__builtin_is_constant_evaluated()) return wide_divide_normalized(hi, lo, d, rem);
    return long_divide(hi, lo, d, rem);
}

}  // namespace kav
