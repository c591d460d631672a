// The integer functions as the host calls them, in the soft model's build
// (it stands in for frame/face/integer.cpp there): the direct forms of
// numeric/direct/integer.h, which give the model's results from the bits in
// integer arithmetic and, like the soft model, touch no floating-point state.
#include "numeric/direct/integer.h"

#include "frame/face/num.h"

namespace kav {

namespace {

template <std::uint64_t (*form)(std::uint64_t, unsigned)>
Status direct_integer(ValueArg x, double* result) {
    const std::uint64_t bits = value_bits(x);
    const unsigned row = direct::row_of(bits);  // MISSING_ROW exactly for a missing value
    if (row == direct::MISSING_ROW) return HostEnding{}.missing(result);
    store_bits(result, form(bits, row));
    return RC_OK;
}

}  // namespace

Status num_ceil(ValueArg x, double* result) { return direct_integer<direct::ceil_at>(x, result); }
Status num_floor(ValueArg x, double* result) { return direct_integer<direct::floor_at>(x, result); }
Status num_snap(ValueArg x, double* result) { return direct_integer<direct::snap_at>(x, result); }
Status num_int(ValueArg x, double* result) { return direct_integer<direct::int_at>(x, result); }

}  // namespace kav
