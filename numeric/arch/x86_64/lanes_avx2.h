// Four doubles in an AVX register, for the lane forms of numeric/lanes/
// and the vector rows of the columns (api/lane_row_columns.h). Each operation
// is marked KAV_AVX2 (target.h: AVX2 and FMA); internal linkage
// (numeric/lanes/lanes.h).
//
// For the rows: a column's lane mask (Mask) is a register of lanes of all
// ones or all zeros, as the lane forms' own; a column's last lanes, fewer
// than COUNT, go through a buffer of one register (tail), so that no byte
// outside the column is read or written.
#pragma once

#include <immintrin.h>

#include <cstddef>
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
    // --- For the rows of columns ---
    using Mask = V;
    // Which lanes of a register a step reads and writes: all of them (a
    // buffer holds the column's last lanes).
    struct Part {};
    static constexpr Part WHOLE{};
    KAV_AVX2 static V load(const double* p, Part) { return load(p); }
    KAV_AVX2 static void store(double* p, V v, Part) { store(p, v); }
    // step(in, out, status, part) on the last `count` values of a column,
    // through buffers of one register (the lanes past the end hold +0).
    template <class Step>
    KAV_AVX2 static void tail(std::size_t count, const double* in, double* out, std::int32_t* status, Step& step) {
        double in_lanes[COUNT] = {}, out_lanes[COUNT];
        std::int32_t status_lanes[COUNT];
        __builtin_memcpy(in_lanes, in, count * sizeof(double));
        step(in_lanes, out_lanes, status != nullptr ? status_lanes : nullptr, WHOLE);
        __builtin_memcpy(out, out_lanes, count * sizeof(double));
        if (status != nullptr) __builtin_memcpy(status, status_lanes, count * sizeof(std::int32_t));
    }
    KAV_AVX2 static Mask missing_mask(V v) { return bits_missing(v, splat_bits(0x7FF0'0000'0000'0000)); }
    KAV_AVX2 static Mask mask_of(V lanes) { return lanes; }
    KAV_AVX2 static Mask mask_lt(V a, V b) { return lt(a, b); }
    KAV_AVX2 static Mask mask_or(Mask a, Mask b) { return or_(a, b); }
    KAV_AVX2 static unsigned mask_bits(Mask m) { return static_cast<unsigned>(lanes_set(m)); }
    KAV_AVX2 static V mask_select(Mask m, V if_set, V if_clear) { return select(m, if_set, if_clear); }
    KAV_AVX2 static V mask_clear(Mask m, V v) { return andnot(m, v); }  // +0 where m is set
    // code in each status where m is set, 0 elsewhere; 0 in every status
    KAV_AVX2 static void mask_store_status(std::int32_t* p, Mask m, std::int32_t code) { store_status(p, m, code); }
    KAV_AVX2 static void mask_store_status(std::int32_t* p, Mask m, std::int32_t code, Part) { store_status(p, m, code); }
    KAV_AVX2 static void store_ok_status(std::int32_t* p) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_setzero_si128()); }

    // The unit in the last place of each lane, 2^(e - 52), for a normal v
    // whose exponent e is at least -970 (integer arithmetic on the bits).
    KAV_AVX2 static V last_place(V v) {
        const __m256i exponent = _mm256_and_si256(_mm256_castpd_si256(v), _mm256_set1_epi64x(0x7FF0'0000'0000'0000));
        return _mm256_castsi256_pd(_mm256_sub_epi64(exponent, _mm256_set1_epi64x(std::int64_t{52} << 52)));
    }
};

}  // namespace
