// The library's functions of one value, and the names of the statuses.
//
// Each function is its composition with its direct form (numeric/composed.h):
// the integer functions, the remainder, rounding to a unit, the square root
// and the reciprocal are computed directly (numeric/direct/) where the
// direct forms decide; the rest, and the other functions, by the soft model
// (see api/sources.txt). Both are integer arithmetic only, so a call reads
// and writes no floating-point state and leaves the caller's control words,
// modes and flags exactly as they were.
#include <kavwumod/kavwumod.h>

#include <type_traits>

#include "api/ending.h"
#include "catalog/functions.h"
#include "numeric/composed.h"
#include "numeric/direct/decimal_unit.h"

using namespace kav;
using kav::api::Args;
using kav::api::bits_of;
using kav::api::Ending;

extern "C" {

const char* kav_status_name(int32_t status) {
    switch (status) {
    case KAV_OK: return "ok";
    case KAV_MISSING_OPERAND: return "missing operand";
    case KAV_INVALID_ARGUMENT: return "invalid argument";
    default: return "unknown status";
    }
}

const char* kav_version(void) { return KAVWUMOD_VERSION; }

int32_t kav_abs(double x, double* result) { return fn::abs(BitsOperand{bits_of(x)}, result, Ending{}); }
int32_t kav_sign(double x, double* result) { return fn::sign(BitsOperand{bits_of(x)}, result, Ending{}); }
int32_t kav_sqrt(double x, double* result) { return composed::sqrt(BitsOperand{bits_of(x)}, result, Ending{}); }
int32_t kav_recip(double x, double* result) { return composed::recip(BitsOperand{bits_of(x)}, result, Ending{}); }
int32_t kav_ceil(double x, double* result) { return composed::ceil(BitsOperand{bits_of(x)}, result, Ending{}); }
int32_t kav_floor(double x, double* result) { return composed::floor(BitsOperand{bits_of(x)}, result, Ending{}); }
int32_t kav_snap(double x, double* result) { return composed::snap(BitsOperand{bits_of(x)}, result, Ending{}); }
int32_t kav_int(double x, double* result) { return composed::int_part(BitsOperand{bits_of(x)}, result, Ending{}); }

int32_t kav_mod(double x, double y, double* result) {
    return composed::mod(Args{bits_of(x), bits_of(y)}, result, Ending{});
}
int32_t kav_round(double x, double unit, double* result) {
    return composed::round<composed::UnitsFromBits::InLine>(Args{bits_of(x), bits_of(unit)}, result, Ending{});
}
int32_t kav_round1(double x, double* result) { return composed::round(Args{bits_of(x), 0, 1}, result, Ending{}); }
double kav_decimal_unit(int32_t decimals) { return __builtin_bit_cast(double, direct::decimal_unit_bits(decimals)); }
int32_t kav_trunc_len(double x, double length, double* result) {
    return api::trunc_len(bits_of(x), bits_of(length), result, Ending{});
}

}  // extern "C"

// The header declares every function of the description (catalog/functions.h)
// with the forms its operand count gives it, and the types they have there
// (the columns' are the header's kav_column1_fn, kav_column2_fn,
// kav_column2s_fn).
namespace {

using ValueFunction = int32_t (*)(double, double*);
using PairFunction = int32_t (*)(double, double, double*);

#define KAV_CHECK_DECLARED(name, slot, constant, operands, second, python, r)                                   \
    static_assert(std::is_same_v<decltype(&kav_##name), KAV_BY_OPERANDS(operands, ValueFunction, PairFunction)>); \
    static_assert(                                                                                              \
        std::is_same_v<decltype(&kav_##name##_n), KAV_BY_OPERANDS(operands, kav_column1_fn, kav_column2_fn)>);   \
    KAV_BY_OPERANDS(operands, , static_assert(std::is_same_v<decltype(&kav_##name##_ns), kav_column2s_fn>);)
KAV_LIBRARY_FUNCTIONS(KAV_CHECK_DECLARED)
#undef KAV_CHECK_DECLARED

}  // namespace
