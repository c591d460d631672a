// The column forms on processors without an x87: the soft model's functions
// value by value, which read and write no floating-point state.
// (api/arch/x86_64/columns.cpp stands in for this file on x86-64.)
#include <kavwumod/kavwumod.h>

#include "api/ending.h"
#include "numeric/integer.h"
#include "numeric/remainder.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"

using namespace kav;
using kav::api::Args;
using kav::api::bits_of;
using kav::api::each_value;
using kav::api::Ending;

#define KAV_VALUE_COLUMN(name, function)                                                                   \
    size_t kav_##name##_n(size_t n, const double* x, double* result, int32_t* status, const kav_options* o) { \
        const Ending ending{api::missing_bits_of(o)};                                                      \
        return each_value(n, result, status, [&](size_t i, double* r) {                                    \
            return fn::function(BitsOperand{api::item_bits(x, i)}, r, ending);                                 \
        });                                                                                                \
    }

#define KAV_PAIR_COLUMN(name, call)                                                                            \
    size_t kav_##name##_n(size_t n, const double* x, const double* y, double* result, int32_t* status,         \
                          const kav_options* o) {                                                              \
        const Ending ending{api::missing_bits_of(o)};                                                          \
        return each_value(n, result, status, [&](size_t i, double* r) { return call(api::item(x, i), api::item(y, i), r, ending); }); \
    }                                                                                                          \
    size_t kav_##name##_ns(size_t n, const double* x, double y, double* result, int32_t* status,               \
                           const kav_options* o) {                                                             \
        const Ending ending{api::missing_bits_of(o)};                                                          \
        return each_value(n, result, status, [&](size_t i, double* r) { return call(api::item(x, i), y, r, ending); });    \
    }

namespace {

Status mod_of(double x, double y, double* r, const Ending& e) { return fn::mod(Args{bits_of(x), bits_of(y)}, r, e); }
Status round_of(double x, double u, double* r, const Ending& e) { return fn::round(Args{bits_of(x), bits_of(u)}, r, e); }
Status trunc_len_of(double x, double l, double* r, const Ending& e) { return api::trunc_len(bits_of(x), bits_of(l), r, e); }

}  // namespace

extern "C" {

KAV_VALUE_COLUMN(abs, abs)
KAV_VALUE_COLUMN(sign, sign)
KAV_VALUE_COLUMN(sqrt, sqrt)
KAV_VALUE_COLUMN(recip, recip)
KAV_VALUE_COLUMN(ceil, ceil)
KAV_VALUE_COLUMN(floor, floor)
KAV_VALUE_COLUMN(snap, snap)
KAV_VALUE_COLUMN(int, int_part)

size_t kav_round1_n(size_t n, const double* x, double* result, int32_t* status, const kav_options* o) {
    const Ending ending{api::missing_bits_of(o)};
    return each_value(n, result, status, [&](size_t i, double* r) { return fn::round(Args{api::item_bits(x, i), 0, 1}, r, ending); });
}

KAV_PAIR_COLUMN(mod, mod_of)
KAV_PAIR_COLUMN(round, round_of)
KAV_PAIR_COLUMN(trunc_len, trunc_len_of)

}  // extern "C"
