// Remainder of truncated division, as the host calls it (see numeric/remainder.h).
#include "frame/face/num.h"
#include "numeric/remainder.h"

namespace kav {

Status num_mod(ArgBlock* block, double* result) { return fn::mod(BlockArgs{block}, result, HostEnding{block}); }

}  // namespace kav
