// The two calling forms in which the host calls the numeric functions:
//   single-value:    Status f(double value, double* result)
//   multi-argument:  Status f(ArgBlock* block, double* result)
// Both are the platform's default C convention. The single value's operand
// (ValueArg) is taken as each processor's convention passes it
// (frame/arch/value_arg.h).
#pragma once

#include <cstdint>

#include "frame/host_access.h"
#include "frame/arch/value_arg.h"
#include "frame/missing.h"
#include "numeric/status.h"

namespace kav {

// The host's argument block, reached only at the offsets of its layout.
struct ArgBlock;

inline const std::byte* block_bytes(const ArgBlock* block) { return reinterpret_cast<const std::byte*>(block); }

inline std::int32_t arg_count(const ArgBlock* block) {
    return host_read<std::int32_t>(block_bytes(block), Layout::block_arg_count);
}
inline const double* first_arg(const ArgBlock* block) {
    return reinterpret_cast<const double*>(host_address(block_bytes(block), Layout::block_first_arg));
}
inline const double* second_arg(const ArgBlock* block) {
    return reinterpret_cast<const double*>(host_address(block_bytes(block), Layout::block_second_arg));
}

// Marks a rejected argument: ORs bit 0 into the flags byte, nothing else.
inline void reject_argument(ArgBlock* block) {
    auto* flags = reinterpret_cast<std::uint8_t*>(block) + Layout::block_flags;
    *flags = static_cast<std::uint8_t>(*flags | ARG_REJECTED);
}

// The host's endings of a failed call (numeric/operands.h): the host's
// standard missing value in the result, and for a rejected argument bit 0 of
// the block's flags byte as well.
struct HostEnding {
    ArgBlock* block = nullptr;
    Status missing(double* result) const {
        store_missing(result);
        return RC_MISSING_OPERAND;
    }
    Status invalid(double* result) const {
        store_missing(result);
        return RC_INVALID_ARGUMENT;
    }
    Status rejected(double* result) const {
        store_missing(result);
        reject_argument(block);
        return RC_INVALID_ARGUMENT;
    }
};

}  // namespace kav
