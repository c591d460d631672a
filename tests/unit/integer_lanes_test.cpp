// The exact double forms of the integer functions (numeric/arch/x86_64/
// integer_lanes.h) against the x87 model's own functions, bit for bit, on
// values near integers and within the tolerance of them, zeros, subnormals
// and large values, under every MXCSR rounding mode with and without
// flush-to-zero and denormals-are-zero: the forms claim not to depend on
// any of them.
#include <gtest/gtest.h>

#include "tests/unit/integer_lanes_cases.h"

#include "numeric/arch/x86_64/target.h"

#define KAV_LANES_TARGET KAV_AVX2
#include "numeric/lanes/integer_lanes.h"
#include "numeric/arch/x86_64/lanes_avx2.h"
#include "numeric/arch/x86_64/lanes_sse41.h"

namespace {

template <class Lanes, typename Lanes::V (*F)(typename Lanes::V)>
KAV_AVX2 void apply(const double* in, double* out) {
    Lanes::store(out, F(Lanes::load(in)));
}

template <class Lanes>
void check_all(const char* name) {
    using I = IntegerLanes<Lanes>;
    check_form(name, "ceil", 0, apply<Lanes, I::ceil>);
    check_form(name, "floor", 1, apply<Lanes, I::floor>);
    check_form(name, "snap", 2, apply<Lanes, I::snap>);
    check_form(name, "int", 3, apply<Lanes, I::int_part>);
}

}  // namespace

TEST(IntegerLanes, Sse41MatchesTheModelUnderEveryMxcsr) {
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
    check_all<LanesSse41>("sse4.1");
}

TEST(IntegerLanes, Avx2MatchesTheModelUnderEveryMxcsr) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    check_all<LanesAvx2>("avx2");
}
