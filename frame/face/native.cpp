// The eleven numeric functions as the host calls them, in the native
// library of either model: each as its model composes it with its direct
// form (numeric/composed.h: the soft model takes the direct forms first,
// the x87 model its own path), with the host's operands and endings.
// Stored-length truncation, the host's own services, is trunc_len.cpp's, as
// in the DLL, whose faces are the model's functions, one family a file
// beside this one (value.cpp, integer.cpp, remainder.cpp, round_unit.cpp).
#include "frame/face/num.h"
#include "numeric/composed.h"

namespace kav {

Status num_abs(ValueArg x, double* result) { return fn::abs(value_operand(x), result, HostEnding{}); }
Status num_sign(ValueArg x, double* result) { return fn::sign(value_operand(x), result, HostEnding{}); }
Status num_sqrt(ValueArg x, double* result) { return composed::sqrt(value_operand(x), result, HostEnding{}); }
Status num_recip(ValueArg x, double* result) { return composed::recip(value_operand(x), result, HostEnding{}); }

Status num_ceil(ValueArg x, double* result) { return composed::ceil(value_operand(x), result, HostEnding{}); }
Status num_floor(ValueArg x, double* result) { return composed::floor(value_operand(x), result, HostEnding{}); }
Status num_snap(ValueArg x, double* result) { return composed::snap(value_operand(x), result, HostEnding{}); }
Status num_int(ValueArg x, double* result) { return composed::int_part(value_operand(x), result, HostEnding{}); }

Status num_mod(ArgBlock* block, double* result) { return composed::mod(BlockArgs{block}, result, HostEnding{block}); }
Status num_round(ArgBlock* block, double* result) {
    return composed::round(BlockArgs{block}, result, HostEnding{block});
}

}  // namespace kav
