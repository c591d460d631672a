// The bridge into host services.
//
// call_host_service has one entry per service that the module uses. Each
// sets the host's in-service byte, finds routine n through the context's
// service vector, and hands it the caller's arguments. On the 32-bit host
// it is a continuation of the caller's call (frame/arch/i386/bridge.S); on
// other platforms the service number and a zero word go ahead of the
// arguments (frame/bridge.cpp).
#pragma once

#include <cstdint>

// Service 281: stores the value x (its bits) in a stored form of n bytes.
extern "C" std::int32_t kav_call_host_service_281(std::uint64_t x_bits, void* buffer, std::int32_t n);
// Service 318: reads the stored form of n bytes back into *result.
extern "C" std::int32_t kav_call_host_service_318(void* buffer, std::int32_t n, double* result);
