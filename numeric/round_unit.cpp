// Rounding to a multiple of a unit, as the host calls it (see round_unit.h).
#include "numeric/round_unit.h"

#include "numeric/functions.h"

namespace kav {

Status num_round(ArgBlock* block, double* result) { return fn::round(BlockArgs{block}, result, HostEnding{block}); }

}  // namespace kav
