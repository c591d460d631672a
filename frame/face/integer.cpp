// Integer functions with an absolute tolerance, as the host calls them (see
// integer.h).
#include "frame/face/num.h"
#include "numeric/integer.h"

namespace kav {

Status num_ceil(ValueArg x, double* result) { return fn::ceil(value_operand(x), result, HostEnding{}); }
Status num_floor(ValueArg x, double* result) { return fn::floor(value_operand(x), result, HostEnding{}); }
Status num_snap(ValueArg x, double* result) { return fn::snap(value_operand(x), result, HostEnding{}); }
Status num_int(ValueArg x, double* result) { return fn::int_part(value_operand(x), result, HostEnding{}); }

}  // namespace kav
