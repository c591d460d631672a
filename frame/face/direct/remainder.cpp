// The remainder as the host calls it, in the soft model's build (it stands in
// for frame/face/remainder.cpp there): the direct form of
// numeric/direct/remainder.h where it decides, the model otherwise (and for
// every failure, in the model's order).
#include "numeric/direct/remainder.h"

#include "frame/face/num.h"
#include "numeric/remainder.h"

namespace kav {

namespace {

// Out of line, so that the model's frame is not set up on every call.
[[gnu::noinline]] Status mod_by_model(ArgBlock* block, double* result) {
    return fn::mod(BlockArgs{block}, result, HostEnding{block});
}

}  // namespace

Status num_mod(ArgBlock* block, double* result) {
    const BlockArgs args{block};
    const std::uint64_t x = args.first().bits(), y = args.second().bits();
    std::uint64_t bits;
    if (direct::mod_bits(x, y, bits)) {  // it declines missing operands and a zero divisor
        store_bits(result, bits);
        return RC_OK;
    }
    return mod_by_model(block, result);
}

}  // namespace kav
