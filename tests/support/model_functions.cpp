// One arithmetic model's functions (model_functions.h): built once per model,
// the model's folder on the include path; KAV_MODEL_FUNCTIONS names the
// table (X87 or SOFT). Each is the numeric function with the library's
// operands and ending, and nothing of the library's direct forms before it.
#include "tests/support/model_functions.h"

#include "api/ending.h"
#include "numeric/integer.h"
#include "numeric/remainder.h"
#include "numeric/round_unit.h"
#include "numeric/value.h"

namespace kav::models {

namespace {

using api::Args;
using api::bits_of;
using api::Ending;

std::int32_t one_abs(double x, double* r) { return fn::abs(BitsOperand{bits_of(x)}, r, Ending{}); }
std::int32_t one_ceil(double x, double* r) { return fn::ceil(BitsOperand{bits_of(x)}, r, Ending{}); }
std::int32_t one_floor(double x, double* r) { return fn::floor(BitsOperand{bits_of(x)}, r, Ending{}); }
std::int32_t one_snap(double x, double* r) { return fn::snap(BitsOperand{bits_of(x)}, r, Ending{}); }
std::int32_t one_int(double x, double* r) { return fn::int_part(BitsOperand{bits_of(x)}, r, Ending{}); }
std::int32_t two_mod(double x, double y, double* r) { return fn::mod(Args{bits_of(x), bits_of(y), 2}, r, Ending{}); }
std::int32_t one_recip(double x, double* r) { return fn::recip(BitsOperand{bits_of(x)}, r, Ending{}); }
std::int32_t two_round(double x, double u, double* r) {
    return fn::round(Args{bits_of(x), bits_of(u), 2}, r, Ending{});
}
std::int32_t one_round1(double x, double* r) { return fn::round(Args{bits_of(x), 0, 1}, r, Ending{}); }
std::int32_t one_sign(double x, double* r) { return fn::sign(BitsOperand{bits_of(x)}, r, Ending{}); }
std::int32_t one_sqrt(double x, double* r) { return fn::sqrt(BitsOperand{bits_of(x)}, r, Ending{}); }
// Stored-length truncation computes nothing in the model: the library's own.
std::int32_t two_trunc_len(double x, double length, double* r) {
    return api::trunc_len(bits_of(x), bits_of(length), r, Ending{});
}

}  // namespace

extern const Table KAV_MODEL_FUNCTIONS = {
#define KAV_MODEL_FUNCTION(name, slot, constant, operands, second, python, r) \
    {#name, KAV_BY_OPERANDS(operands, &one_##name, nullptr), KAV_BY_OPERANDS(operands, nullptr, &two_##name)},
    KAV_LIBRARY_FUNCTIONS(KAV_MODEL_FUNCTION)
#undef KAV_MODEL_FUNCTION
};

}  // namespace kav::models
