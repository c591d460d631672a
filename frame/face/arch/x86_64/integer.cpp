// Integer functions with an absolute tolerance, as the host calls them, in
// the x87 model's build for x86-64 (it stands in for frame/face/integer.cpp).
//
// Where the processor has SSE4.1, each function takes the exact double form
// of integer_lanes.h: the same results as the model's (numeric/integer.h)
// without the x87's extended sums and rounding step. The choice is made once,
// when the library is loaded, by an indirect-function resolver that asks the
// processor itself (the library has no constructors and no C library).
//
// The control word stays the model's business: under a word that does not
// round to nearest with 64-bit precision and the precision exception masked,
// a call takes the model's own path, which leaves such a word as that path
// always has (rounding to nearest in force); under the host's word both paths
// leave the word alone.
#include <immintrin.h>

#include "frame/face/num.h"
#include "numeric/integer.h"
#include "numeric/arch/x86_64/processor.h"
#include "numeric/arch/x86_64/target.h"

namespace kav {

namespace {

Status ceil_x87(ValueArg x, double* result) { return fn::ceil(value_operand(x), result, HostEnding{}); }
Status floor_x87(ValueArg x, double* result) { return fn::floor(value_operand(x), result, HostEnding{}); }
Status snap_x87(ValueArg x, double* result) { return fn::snap(value_operand(x), result, HostEnding{}); }
Status int_x87(ValueArg x, double* result) { return fn::int_part(value_operand(x), result, HostEnding{}); }

bool rounds_to_nearest_now() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return model::rounds_to_nearest(word);
}

}  // namespace

}  // namespace kav

KAV_BEGIN_TARGET_SSE41

#include "numeric/arch/x86_64/integer_lanes.h"
#include "numeric/arch/x86_64/lanes_sse41.h"

namespace kav {

namespace {

using Sse41 = IntegerLanes<LanesSse41>;
using Form = __m128d (*)(__m128d);
using HostForm = Status (*)(ValueArg, double*);

template <Form form, HostForm model_path>
Status sse41(ValueArg x, double* result) {
    if (is_missing(value_bits(x))) return HostEnding{}.missing(result);
    if (!rounds_to_nearest_now()) [[unlikely]]
        return model_path(x, result);
    _mm_store_sd(result, form(_mm_set_sd(x)));
    return RC_OK;
}

}  // namespace

}  // namespace kav

KAV_END_TARGET

namespace {

using kav::HostForm;

extern "C" {
HostForm kav_resolve_ceil() { return has_sse41() ? kav::sse41<kav::Sse41::ceil, kav::ceil_x87> : kav::ceil_x87; }
HostForm kav_resolve_floor() { return has_sse41() ? kav::sse41<kav::Sse41::floor, kav::floor_x87> : kav::floor_x87; }
HostForm kav_resolve_snap() { return has_sse41() ? kav::sse41<kav::Sse41::snap, kav::snap_x87> : kav::snap_x87; }
HostForm kav_resolve_int() { return has_sse41() ? kav::sse41<kav::Sse41::int_part, kav::int_x87> : kav::int_x87; }
}

}  // namespace

namespace kav {

Status num_ceil(ValueArg x, double* result) __attribute__((ifunc("kav_resolve_ceil")));
Status num_floor(ValueArg x, double* result) __attribute__((ifunc("kav_resolve_floor")));
Status num_snap(ValueArg x, double* result) __attribute__((ifunc("kav_resolve_snap")));
Status num_int(ValueArg x, double* result) __attribute__((ifunc("kav_resolve_int")));

}  // namespace kav
