// A vector row of the columns, one per lane width: the same forms over
// each processor's lanes type (api/lane_row_columns.h), named by a Width tag
// (the family's: api/arch/x86_64/column_state.h), for its table of variants.
// Each width's file defines LaneRow<Width>'s functions by one explicit
// instantiation (api/arch/x86_64/columns_avx2.cpp, columns_avx512.cpp);
// the table that names them (api/arch/x86_64/columns.cpp) needs only this.
// Call them only where the processor has the width's instructions.
#pragma once

#include <kavwumod/kavwumod.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "numeric/model.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

template <class Width>
struct LaneRow {
    using OneColumn = std::remove_pointer_t<kav_column1_fn>;
    using PairScalarColumn = std::remove_pointer_t<kav_column2s_fn>;
    // The integer functions (numeric/lanes/integer_lanes.h).
    static OneColumn ceil, floor, snap, int_part;
    // The square root and the reciprocal (sqrt_lanes.h, recip_lanes.h), the
    // model for the lanes they leave.
    static OneColumn sqrt, recip;
    // Rounding without a unit, and to one unit for the column
    // (hundredth_lanes.h where the unit's way back has a vector form).
    static OneColumn round1;
    static PairScalarColumn round_ns;
};

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api
