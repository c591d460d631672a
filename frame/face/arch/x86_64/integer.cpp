// Integer functions with an absolute tolerance, as the host calls them, in
// the x87 model's build for x86-64: the exact double forms of
// integer_lanes.h on one lane of SSE4.1, the same results as the model's
// (numeric/integer.h) without the x87's extended sums and rounding step.
// The table of variants (variants.cpp) takes them where the processor has SSE4.1.
//
// The control word stays the model's business (FpState::HostWord): under a
// word that does not round to nearest with 64-bit precision and the
// precision exception masked, a call takes the model's own path (num_NAME),
// which leaves such a word as that path always has (rounding to nearest in
// force); under the host's word both paths leave the word alone.
#include <immintrin.h>

#include "frame/face/arch/x86_64/variants.h"
#include "numeric/arch/x86_64/target.h"

#define KAV_LANES_TARGET KAV_SSE41
#include "numeric/lanes/integer_lanes.h"
#include "numeric/arch/x86_64/lanes_sse41.h"

namespace kav::face {

namespace {

using Sse41 = IntegerLanes<LanesSse41>;
using Lanes = __m128d (*)(__m128d);
using Model = Status (*)(ValueArg, double*);

template <Lanes form, Model model_path>
KAV_SSE41 Status sse41(ValueArg x, double* result) {
    if (is_missing(value_bits(x))) return HostEnding{}.missing(result);
    if (!in_force<FpState::HostWord>()) [[unlikely]]
        return model_path(x, result);
    _mm_store_sd(result, form(_mm_set_sd(x)));
    return RC_OK;
}

}  // namespace

KAV_SSE41 Status ceil_sse41(ValueArg x, double* result) { return sse41<Sse41::ceil, num_ceil>(x, result); }
KAV_SSE41 Status floor_sse41(ValueArg x, double* result) { return sse41<Sse41::floor, num_floor>(x, result); }
KAV_SSE41 Status snap_sse41(ValueArg x, double* result) { return sse41<Sse41::snap, num_snap>(x, result); }
KAV_SSE41 Status int_sse41(ValueArg x, double* result) { return sse41<Sse41::int_part, num_int>(x, result); }

}  // namespace kav::face
