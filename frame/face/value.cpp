// Value functions, as the host calls them (see numeric/value.h).
#include "frame/face/num.h"
#include "numeric/value.h"

namespace kav {

Status num_abs(ValueArg x, double* result) { return fn::abs(value_operand(x), result, HostEnding{}); }
Status num_sign(ValueArg x, double* result) { return fn::sign(value_operand(x), result, HostEnding{}); }
Status num_sqrt(ValueArg x, double* result) { return fn::sqrt(value_operand(x), result, HostEnding{}); }
Status num_recip(ValueArg x, double* result) { return fn::recip(value_operand(x), result, HostEnding{}); }

}  // namespace kav
