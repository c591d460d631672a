// The operands and the check of integer_lanes_test.cpp and
// integer_lanes_avx512_test.cpp: a form of integer_lanes.h over lanes of some
// kind, called on each operand in each MXCSR setting, against the x87
// model's own function. Internal linkage: each test file its own copy.
#pragma once

#include <gtest/gtest.h>

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "numeric/double_bits.h"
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

// Calls of a form for lanes of the given kind (up to eight lanes) on
// consecutive operands, in each MXCSR setting, against the model's results
// (which no MXCSR setting touches). The results are set to the model's
// beforehand, so that the lanes past a narrower form's width pass.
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
                double lanes[8], out[8];
                for (std::size_t k = 0; k < 8; ++k) {
                    lanes[k] = xs[(i + k) % xs.size()];
                    out[k] = std::bit_cast<double>(wants[(i + k) % xs.size()]);
                }
                _mm_setcsr(csr);
                form(lanes, out);
                _mm_setcsr(saved);
                for (std::size_t k = 0; k < 8; ++k) {
                    const std::uint64_t want = wants[(i + k) % xs.size()];
                    const std::uint64_t got = std::bit_cast<std::uint64_t>(out[k]);
                    if (got != want && ++failures <= 5)
                        ADD_FAILURE() << lanes_name << " " << function_name << " MXCSR " << std::hex << csr << " x "
                                      << std::bit_cast<std::uint64_t>(lanes[k]) << " (lane " << k << "): " << got
                                      << ", model " << want;
                }
            }
        }
    }
}

}  // namespace
