// The exact double forms of the integer functions (numeric/arch/x86_64/
// integer_lanes.h) against the x87 model's own functions, bit for bit, on
// values near integers and within the tolerance of them, zeros, subnormals
// and large values, under every MXCSR rounding mode with and without
// flush-to-zero and denormals-are-zero: the forms claim not to depend on
// any of them.
#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/double_bits.h"
#include "numeric/integer.h"

namespace {

struct Unreachable {
    kav::Status missing(double*) const { return -1; }
};

std::uint64_t model_result(std::uint64_t x, int function) {
    double r = 0;
    kav::BitsOperand op{x};
    switch (function) {
    case 0: kav::fn::ceil(op, &r, Unreachable{}); break;
    case 1: kav::fn::floor(op, &r, Unreachable{}); break;
    case 2: kav::fn::snap(op, &r, Unreachable{}); break;
    default: kav::fn::int_part(op, &r, Unreachable{}); break;
    }
    std::uint64_t bits;
    std::memcpy(&bits, &r, 8);
    return bits;
}

std::vector<double> make_operands() {
    const double fuzz = std::bit_cast<double>(kav::FUZZ_C_BITS);
    std::vector<double> v = {0.0, 0.5, 0.7, 1.0, 2.5, 8192.0, 0x1p52, 0x1p53, 0x1p53 + 2, 1e300,
                             std::bit_cast<double>(std::uint64_t{1}),                      // smallest subnormal
                             std::bit_cast<double>(std::uint64_t{0x000F'FFFF'FFFF'FFFF}),  // largest subnormal
                             0x1p-1022, fuzz, std::bit_cast<double>(0x3D71'9799'812D'EA11), 1e-13};
    // Around integers at every scale where a tolerance can matter: the
    // integer, a few units in the last place either side, and the doubles
    // next to n +/- FUZZ_C.
    for (double n = 1; n <= 0x1p14; n *= 2) {
        for (double base : {n, n - 1, n + 1, n * 3 / 2}) {
            double x = base;
            for (int k = 0; k < 8; ++k) {
                v.push_back(x);
                x = std::nextafter(x, 1e300);
            }
            x = base;
            for (int k = 0; k < 8; ++k) {
                x = std::nextafter(x, -1e300);
                v.push_back(x);
            }
            for (double edge : {base + fuzz, base - fuzz}) {
                v.push_back(edge);
                v.push_back(std::nextafter(edge, 1e300));
                v.push_back(std::nextafter(edge, -1e300));
            }
            v.push_back(base + 0.5);
            v.push_back(base - 0.5);
        }
    }
    // Random bit patterns that are not missing.
    std::uint64_t s = 0x2545'F491'4F6C'DD1D;
    for (int i = 0; i < 20000; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        std::uint64_t bits = s;
        if (kav::exponent_field(bits) == kav::DOUBLE_EXPONENT_MAX) continue;
        v.push_back(std::bit_cast<double>(bits));
        v.push_back(std::ldexp(static_cast<double>(s >> 11), -40));  // within a few thousand of 0
    }
    const std::size_t half = v.size();
    for (std::size_t i = 0; i < half; ++i) v.push_back(-v[i]);
    return v;
}

const std::vector<double>& operands() {
    static const std::vector<double> v = make_operands();
    return v;
}

// One call of a form for lanes of the given kind, in each MXCSR setting,
// against the model's result (which no MXCSR setting touches).
template <class Form>
void check_form(const char* lanes_name, const char* function_name, int function, Form form) {
    const std::vector<double>& xs = operands();
    std::vector<std::uint64_t> wants(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) wants[i] = model_result(std::bit_cast<std::uint64_t>(xs[i]), function);
    unsigned saved = _mm_getcsr();
    for (unsigned rounding : {0x0000u, 0x2000u, 0x4000u, 0x6000u}) {
        for (unsigned flush : {0x0000u, 0x8000u, 0x0040u, 0x8040u}) {
            const unsigned csr = 0x1F80u | rounding | flush;
            int failures = 0;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                const double x = xs[i];
                double lanes[4] = {x, x, x, x}, out[4];
                _mm_setcsr(csr);
                form(lanes, out);
                _mm_setcsr(saved);
                const std::uint64_t want = wants[i];
                std::uint64_t got = std::bit_cast<std::uint64_t>(out[0]);
                if (got != want && ++failures <= 5)
                    ADD_FAILURE() << lanes_name << " " << function_name << " MXCSR " << std::hex << csr << " x "
                                  << std::bit_cast<std::uint64_t>(x) << ": " << got << ", model " << want;
            }
        }
    }
}

}  // namespace

#include "numeric/arch/x86_64/target.h"

KAV_BEGIN_TARGET_AVX2
#include "numeric/arch/x86_64/integer_lanes.h"
#include "numeric/arch/x86_64/lanes_avx2.h"
#include "numeric/arch/x86_64/lanes_sse41.h"

namespace {

template <class Lanes, typename Lanes::V (*F)(typename Lanes::V)>
void apply(const double* in, double* out) {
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

KAV_END_TARGET

TEST(IntegerLanes, Sse41MatchesTheModelUnderEveryMxcsr) {
    if (!__builtin_cpu_supports("sse4.1")) GTEST_SKIP() << "no SSE4.1";
    check_all<LanesSse41>("sse4.1");
}

TEST(IntegerLanes, Avx2MatchesTheModelUnderEveryMxcsr) {
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "no AVX2";
    check_all<LanesAvx2>("avx2");
}
