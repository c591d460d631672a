// The library's functions of one value, and the names of the statuses.
//
// The integer functions, the remainder, rounding to a unit, the square root
// and the reciprocal are computed directly (numeric/direct/) where the
// direct forms decide; the rest, and the other functions, by the soft model
// (see api/sources.txt). Both are
// integer arithmetic only, so a call reads and writes no floating-point
// state and leaves the caller's control words, modes and flags exactly as
// they were.
#include <kavwumod/kavwumod.h>

#include <type_traits>

#include "api/ending.h"
#include "catalog/functions.h"
#include "numeric/direct/decimal_unit.h"
#include "numeric/direct/integer.h"
#include "numeric/direct/recip.h"
#include "numeric/direct/remainder.h"
#include "numeric/direct/sqrt.h"
#include "numeric/direct/unit_form.h"
#include "numeric/integer.h"
#include "numeric/remainder.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"

using namespace kav;
using kav::api::Args;
using kav::api::bits_of;
using kav::api::Ending;

namespace {

// The integer functions computed directly from the bits (numeric/direct/integer.h).
template <std::uint64_t (*form)(std::uint64_t, unsigned)>
int32_t direct_integer(double x, double* result) {
    const std::uint64_t bits = bits_of(x);
    const unsigned row = direct::row_of(bits);  // MISSING_ROW exactly for a missing value
    if (row == direct::MISSING_ROW) return Ending{}.missing(result);
    store_bits(result, form(bits, row));
    return KAV_OK;
}

// Rounding to a unit: the count in fixed point and the multiple built back
// directly (numeric/direct/round_unit.h), the unit's constants from the
// compiled-in table of common units, else from the unit's bits (no cache:
// the library keeps no state; unit_form.h); what the direct form leaves,
// and every failure, by the model.
int32_t round_value(std::uint64_t x, std::uint64_t unit, std::int32_t count, double* result) {
    if (!is_missing(x) && (count == 1 || (!is_missing(unit) && !sign_bit(unit) && unit >= INTEGER_BIT))) {
        const direct::UnitForm* common = count == 1 ? &direct::NO_UNIT : direct::common_unit(unit);
        const direct::UnitForm form = common != nullptr ? *common : direct_unit::unit_form(unit);
        std::uint64_t bits = 0, n = 0;
        switch (direct::round_bits(x, form, bits, n)) {
        case direct::Decision::Result: store_bits(result, bits); return KAV_OK;
        case direct::Decision::CountOnly:
            if (!direct_unit::model_multiple(n, form.unit_bits, x > SIGN_MASK, bits)) return Ending{}.rejected(result);
            store_bits(result, bits);
            return KAV_OK;
        case direct::Decision::Model: break;
        }
    }
    return fn::round(Args{x, unit, count}, result, Ending{});
}

// The remainders the direct form leaves, out of line: the model's frame
// would otherwise be set up on every call.
[[gnu::noinline]] int32_t mod_by_model(std::uint64_t x, std::uint64_t y, double* result) {
    return fn::mod(Args{x, y}, result, Ending{});
}

// The square roots and reciprocals the direct forms leave (negative,
// missing and subnormal operands, results that would be subnormal), out of
// line like the remainder's.
[[gnu::noinline]] int32_t sqrt_by_model(std::uint64_t x, double* result) {
    return fn::sqrt(BitsOperand{x}, result, Ending{});
}
[[gnu::noinline]] int32_t recip_by_model(std::uint64_t x, double* result) {
    return fn::recip(BitsOperand{x}, result, Ending{});
}

}  // namespace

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
int32_t kav_sqrt(double x, double* result) {
    const std::uint64_t a = bits_of(x);
    std::uint64_t bits;
    if (direct::sqrt_bits(a, bits)) {  // it declines negative and missing operands
        store_bits(result, bits);
        return KAV_OK;
    }
    return sqrt_by_model(a, result);
}
int32_t kav_recip(double x, double* result) {
    const std::uint64_t a = bits_of(x);
    std::uint64_t bits;
    if (direct::recip_bits(a, bits)) {  // it declines zeros, subnormal and missing operands
        store_bits(result, bits);
        return KAV_OK;
    }
    return recip_by_model(a, result);
}
int32_t kav_ceil(double x, double* result) { return direct_integer<direct::ceil_at>(x, result); }
int32_t kav_floor(double x, double* result) { return direct_integer<direct::floor_at>(x, result); }
int32_t kav_snap(double x, double* result) { return direct_integer<direct::snap_at>(x, result); }
int32_t kav_int(double x, double* result) { return direct_integer<direct::int_at>(x, result); }

int32_t kav_mod(double x, double y, double* result) {
    const std::uint64_t a = bits_of(x), b = bits_of(y);
    std::uint64_t bits;
    if (direct::mod_bits(a, b, bits)) {  // it declines missing operands and a zero divisor
        store_bits(result, bits);
        return KAV_OK;
    }
    return mod_by_model(a, b, result);
}
int32_t kav_round(double x, double unit, double* result) { return round_value(bits_of(x), bits_of(unit), 2, result); }
int32_t kav_round1(double x, double* result) { return round_value(bits_of(x), 0, 1, result); }
double kav_decimal_unit(int32_t decimals) { return __builtin_bit_cast(double, direct::decimal_unit_bits(decimals)); }
int32_t kav_trunc_len(double x, double length, double* result) {
    return api::trunc_len(bits_of(x), bits_of(length), result, Ending{});
}

}  // extern "C"

// The header declares every function of the description (catalog/functions.h)
// with the forms its operand count gives it, and the types they have there.
namespace {

using ValueForm = int32_t (*)(double, double*);
using PairForm = int32_t (*)(double, double, double*);
using ColumnForm = size_t (*)(size_t, const double*, double*, int32_t*, const kav_options*);
using PairColumnForm = size_t (*)(size_t, const double*, const double*, double*, int32_t*, const kav_options*);
using PairScalarColumnForm = size_t (*)(size_t, const double*, double, double*, int32_t*, const kav_options*);

#define KAV_CHECK_DECLARED(name, slot, constant, operands, second, python, r)                                  \
    static_assert(std::is_same_v<decltype(&kav_##name), KAV_BY_OPERANDS(operands, ValueForm, PairForm)>);      \
    static_assert(                                                                                             \
        std::is_same_v<decltype(&kav_##name##_n), KAV_BY_OPERANDS(operands, ColumnForm, PairColumnForm)>);     \
    KAV_BY_OPERANDS(operands, , static_assert(std::is_same_v<decltype(&kav_##name##_ns), PairScalarColumnForm>);)
KAV_LIBRARY_FUNCTIONS(KAV_CHECK_DECLARED)
#undef KAV_CHECK_DECLARED

}  // namespace
