// The host's missing value: the test is the arithmetic's (numeric/missing.h);
// the value written for a missing result is the host's own.
#pragma once

#include "numeric/missing.h"

namespace kav {

// Copies the host's standard missing value to *result, byte for byte (a
// quiet NaN, UNBOUND_MISSING, while no host context is bound).
void store_missing(double* result);

}  // namespace kav
