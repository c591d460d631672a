// A value as it reads back from a stored form of L bytes.
//
// The module checks the operands and turns the length into the byte count n;
// the stored form belongs to the host: service 281 packs x into n bytes of
// an 8-byte work buffer, service 318 reads them back into the result.
// L is copied into the work buffer and tested there; 3.0 <= L <= 8.0 is
// accepted and n is L truncated toward zero. A missing x fails before L is
// read; a missing or out-of-range L is rejected and marks the block. The
// function never touches the control word.
#include "frame/bridge.h"
#include "numeric/functions.h"

namespace kav {

namespace {

constexpr std::uint64_t MAX_LENGTH_BITS = 0x4020'0000'0000'0000;  // 8.0
constexpr std::int32_t MIN_BYTES = 3;

// L truncated toward zero, for |L| <= 8, from its bits alone.
std::int32_t truncate_length(std::uint64_t bits) {
    int exponent = static_cast<int>(exponent_field(bits)) - DOUBLE_EXPONENT_BIAS;
    if (exponent < 0) return 0;
    std::uint64_t significand = fraction_field(bits) | INTEGER_BIT;
    auto n = static_cast<std::int32_t>(significand >> (DOUBLE_FRACTION_BITS - exponent));
    return sign_bit(bits) ? -n : n;
}

}  // namespace

Status num_trunc_len(ArgBlock* block, double* result) {
    std::uint64_t x = load_bits(first_arg(block));
    if (is_missing(x)) return fail_missing(result);

    alignas(8) unsigned char buffer[8];
    __builtin_memcpy(buffer, second_arg(block), sizeof buffer);
    std::uint64_t length = load_bits(buffer);
    if (is_missing(length)) return fail_rejected(block, result);
    if (magnitude_bits(length) > MAX_LENGTH_BITS) return fail_rejected(block, result);
    std::int32_t n = truncate_length(length);
    if (n < MIN_BYTES) return fail_rejected(block, result);

    kav_call_host_service_281(x, buffer, n);
    kav_call_host_service_318(buffer, n, result);
    return RC_OK;
}

}  // namespace kav
