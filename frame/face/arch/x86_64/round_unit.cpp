// Rounding to a unit, as the host calls it, in the x87 model's build for
// x86-64: the unit 0.01 by the exact vector form of hundredth_lanes.h.
//
// The unit 0.01 is by far the most common, and the model's path for it
// waits on two extended divisions and two rounding steps in a chain. Where
// the processor has AVX2 and FMA (the table of variants, variants.cpp), a call
// with that unit takes the exact vector form on one lane instead, and the
// model's path (num_round) for the values that form leaves to it and for
// every other unit. The form assumes the MXCSR's defaults (rounding to
// nearest, no flush-to-zero, exceptions masked) and loads no x87 word; so
// it runs only where the MXCSR is at its defaults and the x87 word rounds
// to nearest with 64-bit precision (FpState::HostWordDefaultMxcsr: the
// host's word does), and every other call takes the model's path, which
// leaves the words as it always has.
#include <immintrin.h>

#include "frame/face/arch/x86_64/variants.h"
#include "numeric/round_unit.h"
#include "numeric/arch/x86_64/target.h"

#define KAV_LANES_TARGET KAV_AVX2
#include "numeric/lanes/hundredth_lanes.h"
#include "numeric/arch/x86_64/lanes_avx2.h"

namespace kav::face {

KAV_AVX2 Status round_hundredth(ArgBlock* block, double* result) {
    const BlockArgs args{block};
    const std::uint64_t x = args.first().bits();
    using L = LanesAvx2;
    using Form = HundredthLanes<L>;
    if (magnitude_bits(x) < Form::ONE_VALUE_LIMIT_BITS && args.count() != 1 &&
        args.second().bits() == HUNDREDTH_BITS && in_force<FpState::HostWordDefaultMxcsr>()) {
        L::V to_model;
        const L::V r = Form::round(L::splat_bits(x), to_model);
        if (L::lanes_set(to_model) == 0) {
            _mm_store_sd(result, _mm256_castpd256_pd128(r));
            return RC_OK;
        }
    }
    return num_round(block, result);
}

}  // namespace kav::face
