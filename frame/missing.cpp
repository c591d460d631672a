/*
 * Supplies the missing value, taken from the host's constants once a context is bound.
 */
#include "frame/missing.h"

#include "frame/host_access.h"

namespace kav {

void store_missing(double* result) {
    const std::byte* context = current_context();
    if (context == nullptr) {
        store_bits(result, UNBOUND_MISSING);
        return;
    }
    const std::byte* constants = host_address(context, Layout::context_constants);
    // Copying bytes avoids a floating-point load, which could quiet a signalling NaN.
    __builtin_memcpy(result, constants + Layout::constants_missing_value, 8);
}

}  // namespace kav
