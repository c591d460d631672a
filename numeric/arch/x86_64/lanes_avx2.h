// Four doubles in an AVX register, for the lane forms of numeric/lanes/.
// Each operation is marked KAV_AVX2 (target.h: AVX2 and FMA); internal
// linkage (numeric/lanes/lanes.h).
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "numeric/arch/x86_64/target.h"

namespace {

struct LanesAvx2 {
    using V = __m256d;
    static constexpr int COUNT = 4;

    KAV_AVX2 static V load(const double* p) { return _mm256_loadu_pd(p); }
    KAV_AVX2 static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
    KAV_AVX2 static V splat(double d) { return _mm256_set1_pd(d); }
    KAV_AVX2 static V splat_bits(std::uint64_t b) { return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(b))); }
    KAV_AVX2 static V zero() { return _mm256_setzero_pd(); }

    KAV_AVX2 static V floor(V v) { return _mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    KAV_AVX2 static V ceil(V v) { return _mm256_round_pd(v, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC); }
    KAV_AVX2 static V sub(V a, V b) { return _mm256_sub_pd(a, b); }

    KAV_AVX2 static V le(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
    KAV_AVX2 static V eq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    KAV_AVX2 static V ne(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_OQ); }
    KAV_AVX2 static V bits_zero(V a) {
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(a), _mm256_setzero_si256()));
    }
    KAV_AVX2 static V bits_missing(V a, V exponent_mask) {
        __m256i e = _mm256_castpd_si256(_mm256_and_pd(a, exponent_mask));
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(e, _mm256_castpd_si256(exponent_mask)));
    }

    KAV_AVX2 static V and_(V a, V b) { return _mm256_and_pd(a, b); }
    KAV_AVX2 static V andnot(V mask, V b) { return _mm256_andnot_pd(mask, b); }
    KAV_AVX2 static V or_(V a, V b) { return _mm256_or_pd(a, b); }
    KAV_AVX2 static V select(V mask, V if_set, V if_clear) { return _mm256_blendv_pd(if_clear, if_set, mask); }
    KAV_AVX2 static int lanes_set(V mask) { return _mm256_movemask_pd(mask); }
    KAV_AVX2 static void store_status(std::int32_t* p, V mask, std::int32_t code) {
        __m256i packed = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                         _mm_and_si128(_mm256_castsi256_si128(packed), _mm_set1_epi32(code)));
    }
    KAV_AVX2 static V sqrt(V v) { return _mm256_sqrt_pd(v); }
    KAV_AVX2 static V add(V a, V b) { return _mm256_add_pd(a, b); }
    KAV_AVX2 static V mul(V a, V b) { return _mm256_mul_pd(a, b); }
    KAV_AVX2 static V div(V a, V b) { return _mm256_div_pd(a, b); }
    KAV_AVX2 static V min(V a, V b) { return _mm256_min_pd(a, b); }
    KAV_AVX2 static V round_nearest(V v) { return _mm256_round_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    // c - a * b, and a * b + c, with a single rounding
    KAV_AVX2 static V fnma(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
    KAV_AVX2 static V fma(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
    // a * b - c with a single rounding
    KAV_AVX2 static V fms(V a, V b, V c) { return _mm256_fmsub_pd(a, b, c); }
    KAV_AVX2 static V abs(V v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
    KAV_AVX2 static V lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    // The unit in the last place of each lane, 2^(e - 52), for a normal v
    // whose exponent e is at least -970 (integer arithmetic on the bits).
    KAV_AVX2 static V last_place(V v) {
        const __m256i exponent = _mm256_and_si256(_mm256_castpd_si256(v), _mm256_set1_epi64x(0x7FF0'0000'0000'0000));
        return _mm256_castsi256_pd(_mm256_sub_epi64(exponent, _mm256_set1_epi64x(std::int64_t{52} << 52)));
    }
};

}  // namespace
