// Host-service bridge for platforms without the assembly continuation: the
// service routine takes the service number and a zero word as its two
// leading arguments, then the caller's.
#include "frame/bridge.h"

#include "frame/host_access.h"

namespace kav {
namespace {

using PackService = std::int32_t (*)(std::uintptr_t number, std::uintptr_t zero, double x, void* buffer,
                                     std::int32_t n);
using UnpackService = std::int32_t (*)(std::uintptr_t number, std::uintptr_t zero, void* buffer, std::int32_t n,
                                       double* result);

template <class Routine>
Routine enter_service(unsigned number) {
    const std::byte* context = current_context();
    auto* in_service = const_cast<std::uint8_t*>(
        reinterpret_cast<const std::uint8_t*>(host_address(context, Layout::context_in_service)));
    *in_service = 1;
    const std::byte* vector = host_address(host_address(context, Layout::context_services), 0);
    return host_read<Routine>(vector, Layout::service_slot(number));
}

}  // namespace
}  // namespace kav

std::int32_t kav_call_host_service_281(std::uint64_t x_bits, void* buffer, std::int32_t n) {
    auto routine = kav::enter_service<kav::PackService>(kav::SVC_PACK_NUMERIC);
    return routine(kav::SVC_PACK_NUMERIC, 0, __builtin_bit_cast(double, x_bits), buffer, n);
}

std::int32_t kav_call_host_service_318(void* buffer, std::int32_t n, double* result) {
    auto routine = kav::enter_service<kav::UnpackService>(kav::SVC_UNPACK_NUMERIC);
    return routine(kav::SVC_UNPACK_NUMERIC, 0, buffer, n, result);
}
