// The AVX-512 row of the columns on x86-64 (the table, columns.cpp,
// takes it first where the processor and the operating system have AVX-512
// F, DQ and VL, the opmask and 512-bit registers saved): the vector row's
// forms (api/lane_row_columns.h) on eight lanes of
// numeric/arch/x86_64/lanes_avx512.h, whose lane masks are mask registers,
// a column's last lanes read and written by masked loads and stores.
#include "numeric/arch/x86_64/target.h"

#define KAV_LANES_TARGET KAV_AVX512
#include "numeric/arch/x86_64/lanes_avx512.h"

#include "api/arch/x86_64/column_state.h"
#include "api/lane_row_columns.h"

KAV_LANE_ROW(Avx512Width, X86_64Row<LanesAvx512>)
