// Value functions as the host calls them, in the soft model's build (it
// stands in for frame/face/value.cpp there): the square root and the
// reciprocal by the direct forms of numeric/direct/sqrt.h and recip.h where
// they decide, the model otherwise (and for every failure); absolute value
// and sign as everywhere (numeric/value.h).
#include "numeric/direct/recip.h"
#include "numeric/direct/sqrt.h"

#include "frame/face/num.h"
#include "numeric/value.h"

namespace kav {

namespace {

// Out of line, so that the model's frame is not set up on every call.
[[gnu::noinline]] Status sqrt_by_model(ValueArg x, double* result) {
    return fn::sqrt(value_operand(x), result, HostEnding{});
}
[[gnu::noinline]] Status recip_by_model(ValueArg x, double* result) {
    return fn::recip(value_operand(x), result, HostEnding{});
}

}  // namespace

Status num_abs(ValueArg x, double* result) { return fn::abs(value_operand(x), result, HostEnding{}); }
Status num_sign(ValueArg x, double* result) { return fn::sign(value_operand(x), result, HostEnding{}); }

Status num_sqrt(ValueArg x, double* result) {
    std::uint64_t bits;
    if (direct::sqrt_bits(value_bits(x), bits)) {  // it declines negative and missing operands
        store_bits(result, bits);
        return RC_OK;
    }
    return sqrt_by_model(x, result);
}

Status num_recip(ValueArg x, double* result) {
    std::uint64_t bits;
    if (direct::recip_bits(value_bits(x), bits)) {  // it declines zeros, subnormal and missing operands
        store_bits(result, bits);
        return RC_OK;
    }
    return recip_by_model(x, result);
}

}  // namespace kav
