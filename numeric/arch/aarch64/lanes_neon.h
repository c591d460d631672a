// Two doubles in a NEON register, for the exact integer forms of
// numeric/lanes/integer_lanes.h (written once for every width; its
// argument holds lane by lane). Advanced SIMD is part of every aarch64
// processor, so the operations need no mark (KAV_LANES_TARGET is empty
// here). Masks are lanes whose bits are all ones or all zeros, as the
// comparisons give them. The rounding instructions take their direction from
// the instruction (frintm, frintp); every other operation rounds as the FPCR
// says, which the callers set to its default around a column. Internal
// linkage (numeric/lanes/lanes.h).
#pragma once

#include <arm_neon.h>

#include <cstdint>

namespace {

struct LanesNeon {
    using V = float64x2_t;
    static constexpr int COUNT = 2;

    static V of_bits(uint64x2_t b) { return vreinterpretq_f64_u64(b); }
    static uint64x2_t as_bits(V v) { return vreinterpretq_u64_f64(v); }

    // Arrays need no alignment: they are read and written as bytes.
    static V load(const double* p) { return vreinterpretq_f64_u8(vld1q_u8(reinterpret_cast<const std::uint8_t*>(p))); }
    static void store(double* p, V v) { vst1q_u8(reinterpret_cast<std::uint8_t*>(p), vreinterpretq_u8_f64(v)); }
    static V splat_bits(std::uint64_t b) { return of_bits(vdupq_n_u64(b)); }
    static V zero() { return vdupq_n_f64(0.0); }

    static V floor(V v) { return vrndmq_f64(v); }
    static V ceil(V v) { return vrndpq_f64(v); }
    static V sub(V a, V b) { return vsubq_f64(a, b); }

    static V le(V a, V b) { return of_bits(vcleq_f64(a, b)); }
    static V eq(V a, V b) { return of_bits(vceqq_f64(a, b)); }
    static V ne(V a, V b) { return of_bits(veorq_u64(vceqq_f64(a, b), vdupq_n_u64(~std::uint64_t{0}))); }
    static V bits_zero(V a) { return of_bits(vceqzq_u64(as_bits(a))); }
    static V bits_missing(V a, V exponent_mask) {
        return of_bits(vceqq_u64(vandq_u64(as_bits(a), as_bits(exponent_mask)), as_bits(exponent_mask)));
    }

    static V and_(V a, V b) { return of_bits(vandq_u64(as_bits(a), as_bits(b))); }
    static V andnot(V mask, V b) { return of_bits(vbicq_u64(as_bits(b), as_bits(mask))); }  // b where mask is clear
    static V or_(V a, V b) { return of_bits(vorrq_u64(as_bits(a), as_bits(b))); }
    static V select(V mask, V if_set, V if_clear) { return vbslq_f64(as_bits(mask), if_set, if_clear); }
    // Bit k set for lane k of a mask.
    static int lanes_set(V mask) {
        return static_cast<int>(vgetq_lane_u64(as_bits(mask), 0) & 1) |
               static_cast<int>(vgetq_lane_u64(as_bits(mask), 1) & 1) << 1;
    }
    static void store_status(std::int32_t* p, V mask, std::int32_t code) {
        const uint32x2_t narrow = vand_u32(vmovn_u64(as_bits(mask)), vdup_n_u32(static_cast<std::uint32_t>(code)));
        vst1_u8(reinterpret_cast<std::uint8_t*>(p), vreinterpret_u8_u32(narrow));
    }
};

}  // namespace
