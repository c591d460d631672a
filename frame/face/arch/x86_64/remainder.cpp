// The remainder as the host calls it, in the x87 model's build for x86-64:
// the model's own (numeric/remainder.h) with the directed step that loads
// words (numeric/arch/x87/remainder_step.h), which the table of variants
// (variants.cpp) takes where the processor loads words cheaply.
#include "frame/face/arch/x86_64/variants.h"
#include "numeric/remainder.h"
#include "numeric/arch/x87/remainder_step.h"

namespace kav::face {

Status mod_words(ArgBlock* block, double* result) {
    return fn::mod(BlockArgs{block}, result, HostEnding{block}, fn::WordStep{});
}

}  // namespace kav::face
