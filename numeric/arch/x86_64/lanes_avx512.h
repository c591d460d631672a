// Eight doubles in a 512-bit register, for the lane forms of
// numeric/lanes/, with the operations of lanes_avx2.h. Each operation is
// marked KAV_AVX512 (target.h: AVX-512 F, DQ and VL); internal linkage
// (numeric/lanes/lanes.h).
//
// The forms take a lane mask as a register of lanes whose bits are all ones
// or all zeros, as SSE and AVX compare into; here a comparison gives a mask
// register (k), widened to such a register (vpmovm2q), and a selection by
// one is a bitwise select (vpternlogq), exact for such masks. `mask` and
// `lanes` convert between the two for code that works on mask registers.
//
// For the rows of columns (api/lane_row_columns.h) a column's lane mask
// (Mask) is a mask register itself, and a column's last lanes, fewer than
// COUNT, are read and written with masked loads and stores (Part, the
// lanes of the column), which touch no byte outside the column.
//
// The rounding instructions take their direction from the instruction
// (vrndscalepd with its precision exception suppressed), as in
// lanes_avx2.h; every other operation rounds as the MXCSR says, which the
// callers set to its default around a column.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "numeric/arch/x86_64/target.h"

namespace {

struct LanesAvx512 {
    using V = __m512d;
    static constexpr int COUNT = 8;

    KAV_AVX512 static __m512i as_int(V v) { return _mm512_castpd_si512(v); }
    KAV_AVX512 static V as_double(__m512i v) { return _mm512_castsi512_pd(v); }
    // A mask register as lanes of all ones or zeros, and back.
    KAV_AVX512 static V lanes(__mmask8 k) { return as_double(_mm512_movm_epi64(k)); }
    KAV_AVX512 static __mmask8 mask(V m) { return _mm512_movepi64_mask(as_int(m)); }

    KAV_AVX512 static V load(const double* p) { return _mm512_loadu_pd(p); }
    KAV_AVX512 static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
    KAV_AVX512 static V splat(double d) { return _mm512_set1_pd(d); }
    KAV_AVX512 static V splat_bits(std::uint64_t b) { return as_double(_mm512_set1_epi64(static_cast<long long>(b))); }
    KAV_AVX512 static V zero() { return _mm512_setzero_pd(); }

    KAV_AVX512 static V floor(V v) { return _mm512_roundscale_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    KAV_AVX512 static V ceil(V v) { return _mm512_roundscale_pd(v, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC); }
    KAV_AVX512 static V sub(V a, V b) { return _mm512_sub_pd(a, b); }

    KAV_AVX512 static V le(V a, V b) { return lanes(_mm512_cmp_pd_mask(a, b, _CMP_LE_OQ)); }
    KAV_AVX512 static V lt(V a, V b) { return lanes(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ)); }
    KAV_AVX512 static V eq(V a, V b) { return lanes(_mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ)); }
    KAV_AVX512 static V ne(V a, V b) { return lanes(_mm512_cmp_pd_mask(a, b, _CMP_NEQ_OQ)); }
    KAV_AVX512 static V bits_zero(V a) { return lanes(_mm512_testn_epi64_mask(as_int(a), as_int(a))); }
    KAV_AVX512 static V bits_missing(V a, V exponent_mask) {
        const __m512i e = as_int(exponent_mask);
        return lanes(_mm512_cmpeq_epi64_mask(_mm512_and_si512(as_int(a), e), e));
    }

    KAV_AVX512 static V and_(V a, V b) { return _mm512_and_pd(a, b); }
    KAV_AVX512 static V andnot(V mask, V b) { return _mm512_andnot_pd(mask, b); }
    KAV_AVX512 static V or_(V a, V b) { return _mm512_or_pd(a, b); }
    // (mask & if_set) | (~mask & if_clear)
    KAV_AVX512 static V select(V mask, V if_set, V if_clear) {
        return as_double(_mm512_ternarylogic_epi64(as_int(mask), as_int(if_set), as_int(if_clear), 0xCA));
    }
    KAV_AVX512 static int lanes_set(V m) { return mask(m); }
    KAV_AVX512 static void store_status(std::int32_t* p, V mask, std::int32_t code) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                            _mm256_and_si256(_mm512_cvtepi64_epi32(as_int(mask)), _mm256_set1_epi32(code)));
    }
    KAV_AVX512 static V sqrt(V v) { return _mm512_sqrt_pd(v); }
    KAV_AVX512 static V add(V a, V b) { return _mm512_add_pd(a, b); }
    KAV_AVX512 static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    KAV_AVX512 static V div(V a, V b) { return _mm512_div_pd(a, b); }
    KAV_AVX512 static V min(V a, V b) { return _mm512_min_pd(a, b); }
    KAV_AVX512 static V round_nearest(V v) { return _mm512_roundscale_pd(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
    // c - a * b, and a * b + c, with a single rounding
    KAV_AVX512 static V fnma(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
    KAV_AVX512 static V fma(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    // a * b - c with a single rounding
    KAV_AVX512 static V fms(V a, V b, V c) { return _mm512_fmsub_pd(a, b, c); }
    KAV_AVX512 static V abs(V v) { return _mm512_andnot_pd(_mm512_set1_pd(-0.0), v); }
    // --- For the rows of columns ---
    using Mask = __mmask8;
    // Which lanes of a register a step reads and writes.
    using Part = __mmask8;
    static constexpr Part WHOLE = 0xFF;
    KAV_AVX512 static V load(const double* p, Part part) { return _mm512_maskz_loadu_pd(part, p); }
    KAV_AVX512 static void store(double* p, V v, Part part) { _mm512_mask_storeu_pd(p, part, v); }
    // step(in, out, status, part) on the last `count` values of a column, in
    // place (the lanes past the end read as +0, and neither read nor written).
    template <class Step>
    KAV_AVX512 static void tail(std::size_t count, const double* in, double* out, std::int32_t* status, Step& step) {
        step(in, out, status, static_cast<Part>((1u << count) - 1));
    }
    KAV_AVX512 static Mask missing_mask(V v) {
        const __m512i exponent = _mm512_set1_epi64(0x7FF0'0000'0000'0000);
        return _mm512_cmpeq_epi64_mask(_mm512_and_si512(as_int(v), exponent), exponent);
    }
    KAV_AVX512 static Mask mask_of(V lanes) { return mask(lanes); }
    KAV_AVX512 static Mask mask_lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    KAV_AVX512 static Mask mask_or(Mask a, Mask b) { return static_cast<Mask>(a | b); }
    KAV_AVX512 static unsigned mask_bits(Mask m) { return m; }
    KAV_AVX512 static V mask_select(Mask m, V if_set, V if_clear) { return _mm512_mask_mov_pd(if_clear, m, if_set); }
    KAV_AVX512 static V mask_clear(Mask m, V v) { return _mm512_maskz_mov_pd(static_cast<Mask>(~m), v); }
    // code in each status where m is set, 0 elsewhere (of the lanes of
    // `part`); 0 in every status
    KAV_AVX512 static void mask_store_status(std::int32_t* p, Mask m, std::int32_t code) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_maskz_set1_epi32(m, code));
    }
    KAV_AVX512 static void mask_store_status(std::int32_t* p, Mask m, std::int32_t code, Part part) {
        _mm256_mask_storeu_epi32(p, part, _mm256_maskz_set1_epi32(m, code));
    }
    KAV_AVX512 static void store_ok_status(std::int32_t* p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_setzero_si256());
    }

    // 2^(e - 52) for a normal v of exponent e (v's exponent field less 52).
    KAV_AVX512 static V last_place(V v) {
        const __m512i e = _mm512_and_si512(as_int(v), _mm512_set1_epi64(0x7FF0'0000'0000'0000));
        return as_double(_mm512_sub_epi64(e, _mm512_set1_epi64(std::int64_t{52} << 52)));
    }
};

}  // namespace
