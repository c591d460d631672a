// Where a test host keeps the host's records: one arena, the records at
// fixed offsets in it, and the context record and what it leads to written
// there (frame/host_layout.h). Both the test host (test_host.h) and the
// Wine test's Windows program (tests/wine/) lay out their hosts with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame/host_layout.h"

namespace kav::host::arena {

// The records a call only reads lie below CALL_PAGE; a call's own records
// (its argument block, operands and result, and the in-service byte) in the
// page from CALL_PAGE on, so that a host can make the rest read-only while
// module code runs.
inline constexpr std::size_t CONTEXT = 0x0000;
inline constexpr std::size_t SERVICES_WORD = 0x0600;
inline constexpr std::size_t CONSTANTS = 0x0800;
inline constexpr std::size_t ALLOCATOR = 0x0C00;
inline constexpr std::size_t ENVIRONMENT = 0x1000;
inline constexpr std::size_t DIVISION_FLAW = 0x1800;
inline constexpr std::size_t ENV_WORD = 0x1840;
inline constexpr std::size_t VECTOR = 0x2000;
inline constexpr std::size_t TABLES = 0x3000;
inline constexpr std::size_t TABLE_STRIDE = 0x100;
inline constexpr std::size_t TABLE_COUNT = 8;
inline constexpr std::size_t CALL_PAGE = 0x4000;
inline constexpr std::size_t BLOCK = 0x4000;
inline constexpr std::size_t FIRST_OPERAND = 0x4100;
inline constexpr std::size_t SECOND_OPERAND = 0x4140;
inline constexpr std::size_t RESULT = 0x4200;
inline constexpr std::size_t IN_SERVICE = 0x4300;
inline constexpr std::size_t BYTES = 0x5000;
inline constexpr unsigned VECTOR_SLOTS = 400;

using Layout = NativeHostLayout;

inline void put_address(std::byte* arena, std::size_t offset, const void* address) {
    std::memcpy(arena + offset, &address, sizeof address);
}

// Writes the context record, the service-vector word, the constants with
// `missing_value`, the allocator with its routine, the environment (both
// words 0) and the service vector (routine n from `service(n)`). The
// in-service byte becomes 0.
template <class Service>
void lay_out(std::byte* arena, const void* allocate, std::uint64_t missing_value, Service service) {
    put_address(arena, CONTEXT + Layout::context_services, arena + SERVICES_WORD);
    put_address(arena, SERVICES_WORD, arena + VECTOR);
    put_address(arena, CONTEXT + Layout::context_in_service, arena + IN_SERVICE);
    put_address(arena, CONTEXT + Layout::context_constants, arena + CONSTANTS);
    put_address(arena, CONTEXT + Layout::context_allocator, arena + ALLOCATOR);
    put_address(arena, CONTEXT + Layout::context_environment, arena + ENVIRONMENT);
    std::memcpy(arena + CONSTANTS + Layout::constants_missing_value, &missing_value, 8);
    put_address(arena, ALLOCATOR + Layout::allocator_allocate, allocate);
    put_address(arena, ENVIRONMENT + Layout::environment_division_flaw, arena + DIVISION_FLAW);
    put_address(arena, ENVIRONMENT + Layout::environment_env_word, arena + ENV_WORD);
    std::memset(arena + DIVISION_FLAW, 0, 4);
    std::memset(arena + ENV_WORD, 0, 4);
    for (unsigned slot = 0; slot < VECTOR_SLOTS; ++slot) put_address(arena, VECTOR + Layout::service_slot(slot), service(slot));
    arena[IN_SERVICE] = std::byte{0};
}

}  // namespace kav::host::arena
