// Rounding to a unit, as the host calls it, in the x87 model's build for
// x86-64 (it stands in for frame/face/round_unit.cpp).
//
// The unit 0.01 is by far the most common, and the model's path for it
// waits on two extended divisions and two rounding steps in a chain. Where
// the processor has AVX2 and FMA, a call with that unit takes the exact
// vector form of hundredth_lanes.h on one lane instead, and the model's path
// for the values that form leaves to it. The form assumes the MXCSR's
// defaults (rounding to nearest, no flush-to-zero, exceptions masked) and
// loads no x87 word; so it runs only where the MXCSR is at its defaults and
// the x87 word rounds to nearest with 64-bit precision (the host's does),
// and every other call takes the model's path, which leaves the words as it
// always has. The choice of form is made once, when the library is loaded.
#include <immintrin.h>

#include "frame/face/num.h"
#include "numeric/round_unit.h"
#include "numeric/arch/x86_64/processor.h"
#include "numeric/arch/x86_64/target.h"

namespace kav {

namespace {

Status round_model(ArgBlock* block, double* result) { return fn::round(BlockArgs{block}, result, HostEnding{block}); }

// Magnitudes from 2^1000 up take the model's path: the form's x * 100 would
// overflow near the top of the range, which raises the overflow flag (and
// an infinity minus itself the invalid one), and the host may look at the
// flags. Below it the form raises at most the precision and
// denormal-operand flags.
constexpr std::uint64_t FORM_LIMIT_BITS = 0x7E70'0000'0000'0000;  // 2^1000

// The x87 word rounds to nearest, and the MXCSR's fields are at their
// defaults (its flags may hold anything).
bool defaults_in_force() {
    std::uint16_t word;
    std::uint32_t csr;
    asm volatile("fnstcw %0\n\tstmxcsr %1" : "=m"(word), "=m"(csr));
    return model::rounds_to_nearest(word) && (csr & MXCSR_FIELDS) == MXCSR_DEFAULT;
}

}  // namespace

}  // namespace kav

KAV_BEGIN_TARGET_AVX2

#include "numeric/arch/x86_64/hundredth_lanes.h"
#include "numeric/arch/x86_64/lanes_avx2.h"

namespace kav {

namespace {

Status round_hundredth(ArgBlock* block, double* result) {
    const BlockArgs args{block};
    const std::uint64_t x = args.first().bits();
    if (magnitude_bits(x) < FORM_LIMIT_BITS && args.count() != 1 &&
        args.second().bits() == HUNDREDTH_BITS && defaults_in_force()) {
        using L = LanesAvx2;
        L::V to_model;
        const L::V r = HundredthLanes<L>::round(L::splat_bits(x), to_model);
        if (L::lanes_set(to_model) == 0) {
            _mm_store_sd(result, _mm256_castpd256_pd128(r));
            return RC_OK;
        }
    }
    return round_model(block, result);
}

}  // namespace

}  // namespace kav

KAV_END_TARGET

namespace {

using BlockForm = kav::Status (*)(kav::ArgBlock*, double*);

extern "C" BlockForm kav_resolve_round() { return has_avx2_fma() ? kav::round_hundredth : kav::round_model; }

}  // namespace

namespace kav {

Status num_round(ArgBlock* block, double* result) __attribute__((ifunc("kav_resolve_round")));

}  // namespace kav
