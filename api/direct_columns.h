// Columns of the scalar direct forms (numeric/direct/), on every processor:
// integer arithmetic only, so they read and write no floating-point state.
// The arrays need no alignment: items are read and written as bytes
// (item_bits, store_bits, put_status).
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/ending.h"
#include "numeric/composed.h"

namespace kav::inline KAV_MODEL_NAMESPACE::api {

// An integer function by its direct form (numeric/direct/integer.h).
template <std::uint64_t (*form)(std::uint64_t, unsigned)>
size_t direct_integer_column(size_t n, const double* x, double* result, int32_t* status, const kav_options* options) {
    const std::uint64_t missing = missing_bits_of(options);
    size_t failed = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::uint64_t b = item_bits(x, i);
        const unsigned row = kav::direct::row_of(b);
        const bool m = row == kav::direct::MISSING_ROW;
        store_bits(result + i, m ? missing : form(b, row));
        failed += m;
        if (status != nullptr) put_status(status, i, m ? KAV_MISSING_OPERAND : KAV_OK);
    }
    return failed;
}

// Rounding x (bits b) to a valid unit by the scalar direct form
// (numeric/direct/round_unit.h) with the unit's constants `form` (count 1:
// direct::NO_UNIT, rounding without a unit): integer arithmetic, a few
// nanoseconds; counts handed back and doubtful values by the model (under
// the column's x87 state where the column sets one).
inline Status round_direct(std::uint64_t b, std::int32_t count, const direct::UnitForm& form, double* r,
                           const Ending& ending) {
    return composed::direct_round(Args{b, form.unit_bits, count}, form, r, ending);
}

}  // namespace kav::inline KAV_MODEL_NAMESPACE::api
