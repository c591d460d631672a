// The library face's operands and endings for the numeric functions (see
// numeric/operands.h): operands by value, and every failure written as the
// caller's missing-value bits.
#pragma once

#include <kavwumod/kavwumod.h>

#include <cstddef>

#include "numeric/operands.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

static_assert(KAV_OK == RC_OK && KAV_MISSING_OPERAND == RC_MISSING_OPERAND && KAV_INVALID_ARGUMENT == RC_INVALID_ARGUMENT);

struct Ending {
    std::uint64_t missing_bits = KAV_QUIET_NAN_BITS;
    Status fail(double* result, Status status) const {
        store_bits(result, missing_bits);
        return status;
    }
    Status missing(double* result) const { return fail(result, RC_MISSING_OPERAND); }
    Status invalid(double* result) const { return fail(result, RC_INVALID_ARGUMENT); }
    Status rejected(double* result) const { return fail(result, RC_INVALID_ARGUMENT); }
};

// The operands of the two-operand functions; count 1 is rounding without a unit.
struct Args {
    std::uint64_t x, y;
    std::int32_t arg_count = 2;
    BitsOperand first() const { return {x}; }
    std::int32_t count() const { return arg_count; }
    BitsOperand second() const { return {y}; }
};

inline std::uint64_t bits_of(double d) { return __builtin_bit_cast(std::uint64_t, d); }

// The caller's arrays need no alignment: their items are read and written as
// bytes, never through a double or int32_t lvalue at the caller's address.
inline double item(const double* array, size_t i) {
    double v;
    __builtin_memcpy(&v, array + i, sizeof v);
    return v;
}
inline std::uint64_t item_bits(const double* array, size_t i) { return bits_of(item(array, i)); }
inline void put_item(double* array, size_t i, double v) { __builtin_memcpy(array + i, &v, sizeof v); }
inline void put_status(int32_t* array, size_t i, int32_t s) { __builtin_memcpy(array + i, &s, sizeof s); }

// One value's result r and status s put out at i of a column (the status
// only where the caller asked for it); 1 for a failure, for the column's
// count.
inline size_t put_value(double* result, int32_t* status, size_t i, double r, int32_t s) {
    put_item(result, i, r);
    if (status != nullptr) put_status(status, i, s);
    return s != KAV_OK;
}

// The columns' common loop: f for each of n values, the status of each
// written where the caller asked for it, the count of failures returned.
// f writes its result to a double of its own, which is then copied out.
template <class F>
[[gnu::always_inline]] inline size_t each_value(size_t n, double* result, int32_t* status, F f) {
    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
        double r = 0;
        const int32_t s = f(i, &r);
        failed += put_value(result, status, i, r, s);
    }
    return failed;
}

inline std::uint64_t missing_bits_of(const kav_options* options) {
    return options != nullptr ? options->missing_bits : KAV_QUIET_NAN_BITS;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api

#include "numeric/stored_form.h"
#include "numeric/trunc_len.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

// x as it reads back from a stored form of `length` bytes: the checks of the
// host's function, then the library's own stored form (numeric/stored_form.h)
// in place of the host's services.
inline Status trunc_len(std::uint64_t x, std::uint64_t length, double* result, const Ending& ending) {
    if (is_missing(x)) return ending.missing(result);
    std::int32_t n = fn::stored_bytes(length);
    if (n == 0) return ending.rejected(result);
    store_bits(result, read_back_stored(x, n));
    return RC_OK;
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api
