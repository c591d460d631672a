// The integer forms of integer_lanes.h over eight lanes (lanes_avx512.h)
// against the x87 model's own functions, as integer_lanes_test.cpp checks
// the narrower lanes: under every MXCSR rounding mode, with and without
// flush-to-zero and denormals-are-zero. Skipped where the processor lacks
// AVX-512 F, DQ or VL.
#include <gtest/gtest.h>

#include "tests/unit/integer_lanes_cases.h"

#include "numeric/arch/x86_64/processor.h"
#include "numeric/arch/x86_64/target.h"

#define KAV_LANES_TARGET KAV_AVX512
#include "numeric/lanes/integer_lanes.h"
#include "numeric/arch/x86_64/lanes_avx512.h"

namespace {

template <typename LanesAvx512::V (*F)(LanesAvx512::V)>
KAV_AVX512 void apply(const double* in, double* out) {
    LanesAvx512::store(out, F(LanesAvx512::load(in)));
}

void check_avx512() {
    using I = IntegerLanes<LanesAvx512>;
    check_form("avx512", "ceil", 0, apply<I::ceil>);
    check_form("avx512", "floor", 1, apply<I::floor>);
    check_form("avx512", "snap", 2, apply<I::snap>);
    check_form("avx512", "int", 3, apply<I::int_part>);
}

}  // namespace

TEST(IntegerLanes, Avx512MatchesTheModelUnderEveryMxcsr) {
    if (!kav::has_avx512()) GTEST_SKIP() << "no AVX-512 F, DQ and VL";
    check_avx512();
}
