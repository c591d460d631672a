// The lane forms, written once for every width: the integer functions
// (integer_lanes.h), the square root (sqrt_lanes.h), the reciprocal
// (recip_lanes.h) and rounding to a unit (hundredth_lanes.h), each a
// template over a lanes type L that a processor's adapter gives:
// numeric/arch/x86_64/lanes_sse41.h, lanes_avx2.h and lanes_avx512.h,
// numeric/arch/aarch64/lanes_neon.h. L::V holds L::COUNT doubles; a lane
// mask is a V whose lanes are all ones or all zeros, as the comparisons
// give them (le, lt, eq, ne, bits_zero, bits_missing); select, and_, or_,
// andnot work on such masks; the arithmetic rounds as the floating-point
// state says, which the callers set around a column. Each form's
// exactness argument holds lane by lane, whatever the width.
//
// Every function is marked KAV_LANES_TARGET, which the file that includes
// the forms defines first as its lanes type's mark (one width per file:
// numeric/arch/x86_64/target.h's KAV_SSE41, KAV_AVX2, KAV_AVX512; nothing
// for NEON, which every aarch64 processor has):
//
//   #define KAV_LANES_TARGET KAV_AVX2
//   #include "numeric/lanes/integer_lanes.h"
//
// The forms and the lanes types have internal linkage (an anonymous
// namespace), so that code built for one instruction set never stands in
// for another's.
#pragma once

#ifndef KAV_LANES_TARGET
#error "define KAV_LANES_TARGET as the mark of the lanes type before including the lane forms"
#endif
