// The remainder as the host calls it, in the soft model's build (it stands in
// for frame/face/remainder.cpp there): the direct form of
// numeric/direct/remainder.h where it decides, the model otherwise (and for
// every failure, in the model's order).
#include "numeric/direct/remainder.h"

#include "frame/face/num.h"
#include "numeric/remainder.h"

namespace kav {

Status num_mod(ArgBlock* block, double* result) {
    const BlockArgs args{block};
    const std::uint64_t x = args.first().bits(), y = args.second().bits();
    std::uint64_t bits;
    if (!is_missing(x) && !is_missing(y) && !is_zero_bits(y) && direct::mod_bits(x, y, bits)) {
        store_bits(result, bits);
        return RC_OK;
    }
    return fn::mod(args, result, HostEnding{block});
}

}  // namespace kav
