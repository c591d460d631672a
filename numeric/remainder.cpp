// Remainder of truncated division, as the host calls it (see remainder.h).
#include "numeric/remainder.h"

#include "numeric/functions.h"

namespace kav {

Status num_mod(ArgBlock* block, double* result) { return fn::mod(BlockArgs{block}, result, HostEnding{block}); }

}  // namespace kav
