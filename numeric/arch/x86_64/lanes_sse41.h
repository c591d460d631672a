// Two doubles in an SSE register, for the exact integer forms of
// numeric/lanes/integer_lanes.h. Each operation is marked KAV_SSE41
// (target.h): it runs only where the processor has SSE4.1. Internal
// linkage, as the lane forms (numeric/lanes/lanes.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "numeric/arch/x86_64/target.h"

namespace {

struct LanesSse41 {
    using V = __m128d;
    static constexpr int COUNT = 2;

    KAV_SSE41 static V load(const double* p) { return _mm_loadu_pd(p); }
    KAV_SSE41 static void store(double* p, V v) { _mm_storeu_pd(p, v); }
    KAV_SSE41 static V splat(double d) { return _mm_set1_pd(d); }
    KAV_SSE41 static V splat_bits(std::uint64_t b) { return _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(b))); }
    KAV_SSE41 static V zero() { return _mm_setzero_pd(); }

    KAV_SSE41 static V floor(V v) { return _mm_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    KAV_SSE41 static V ceil(V v) { return _mm_round_pd(v, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC); }
    KAV_SSE41 static V sub(V a, V b) { return _mm_sub_pd(a, b); }

    // All ones in a lane where the comparison holds (never signalling: no
    // operand is a NaN).
    KAV_SSE41 static V le(V a, V b) { return _mm_cmple_pd(a, b); }
    KAV_SSE41 static V eq(V a, V b) { return _mm_cmpeq_pd(a, b); }
    KAV_SSE41 static V ne(V a, V b) { return _mm_cmpneq_pd(a, b); }
    // Lanes whose bits are all zero: +0.0, compared as integers.
    KAV_SSE41 static V bits_zero(V a) { return _mm_castsi128_pd(_mm_cmpeq_epi64(_mm_castpd_si128(a), _mm_setzero_si128())); }
    // Lanes whose exponent field is all ones: infinities and NaNs.
    KAV_SSE41 static V bits_missing(V a, V exponent_mask) {
        __m128i e = _mm_castpd_si128(_mm_and_pd(a, exponent_mask));
        return _mm_castsi128_pd(_mm_cmpeq_epi64(e, _mm_castpd_si128(exponent_mask)));
    }

    KAV_SSE41 static V and_(V a, V b) { return _mm_and_pd(a, b); }
    KAV_SSE41 static V andnot(V mask, V b) { return _mm_andnot_pd(mask, b); }  // b where mask is clear
    KAV_SSE41 static V or_(V a, V b) { return _mm_or_pd(a, b); }
    KAV_SSE41 static V select(V mask, V if_set, V if_clear) { return _mm_blendv_pd(if_clear, if_set, mask); }
    KAV_SSE41 static int lanes_set(V mask) { return _mm_movemask_pd(mask); }
    // code in each 32-bit status where the lane's mask is set, 0 elsewhere
    KAV_SSE41 static void store_status(std::int32_t* p, V mask, std::int32_t code) {
        __m128i packed = _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(2, 0, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_and_si128(packed, _mm_set1_epi32(code)));
    }
};

}  // namespace
