// Rounding to a multiple of a unit, as the host calls it (see numeric/round_unit.h).
#include "frame/face/num.h"
#include "numeric/round_unit.h"

namespace kav {

Status num_round(ArgBlock* block, double* result) { return fn::round(BlockArgs{block}, result, HostEnding{block}); }

}  // namespace kav
