// The AVX2 row of the columns on x86-64 (the table, columns.cpp, takes
// it where the processor and the operating system have AVX2 and FMA): the
// vector row's forms (api/lane_row_columns.h) on four lanes of
// numeric/arch/x86_64/lanes_avx2.h, a column's last lanes through a buffer
// of one register.
#include "numeric/arch/x86_64/target.h"

#define KAV_LANES_TARGET KAV_AVX2
#include "numeric/arch/x86_64/lanes_avx2.h"

#include "api/arch/x86_64/column_state.h"
#include "api/lane_row_columns.h"

KAV_LANE_ROW(Avx2Width, X86_64Row<LanesAvx2>)
