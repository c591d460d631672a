// A value as it reads back from a stored form of L bytes: the checks.
//
// The module checks the operands and turns the length into the byte count n;
// the stored form belongs to the host (see frame/face/trunc_len.cpp for the
// host's services, numeric/stored_form.h for the library's own form).
// 3.0 <= L <= 8.0 is accepted and n is L truncated toward zero. A missing x fails before L is
// read; a missing or out-of-range L is rejected. Nothing here touches the
// floating-point unit.
#pragma once

#include "numeric/missing.h"
#include "numeric/operands.h"

namespace kav::inline KAV_MODEL_NAMESPACE::fn {

inline constexpr std::uint64_t MAX_LENGTH_BITS = 0x4020'0000'0000'0000;  // 8.0
inline constexpr std::int32_t MIN_STORED_BYTES = 3;

// L truncated toward zero, for |L| <= 8, from its bits alone.
inline std::int32_t truncate_length(std::uint64_t bits) {
    int exponent = static_cast<int>(exponent_field(bits)) - DOUBLE_EXPONENT_BIAS;
    if (exponent < 0) return 0;
    std::uint64_t significand = fraction_field(bits) | INTEGER_BIT;
    auto n = static_cast<std::int32_t>(significand >> (DOUBLE_FRACTION_BITS - exponent));
    return sign_bit(bits) ? -n : n;
}

// The byte count for the length with these bits: 3 to 8, or 0 when the
// length is missing or out of range.
inline std::int32_t stored_bytes(std::uint64_t length) {
    if (is_missing(length) || magnitude_bits(length) > MAX_LENGTH_BITS) return 0;
    std::int32_t n = truncate_length(length);
    return n < MIN_STORED_BYTES ? 0 : n;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::fn
