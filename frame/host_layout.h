// Layout of the host's records, for each address width.
//
// The host owns these records; the module reaches the fields below at fixed
// byte offsets and touches nothing else. The offsets are those of the 32-bit
// host, where every address is a 4-byte word. A host of the native 64-bit
// build lays the same records out with 8-byte addresses: every 4-byte word of
// a 32-bit record becomes an 8-byte word, and a byte keeps its place within
// its word. A field at 32-bit offset o therefore lies at 2 * (o - o % 4) + o % 4
// (the flags byte of an argument block moves from 25 to 49, the missing value
// from 368 to 736).
//
// The module's own blocks (image information, descriptor, function table)
// are plain structures; see image_info.h and function_table.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/abi.h"

namespace kav {

inline constexpr std::size_t widen_offset(std::size_t offset32) {
    return 2 * (offset32 - offset32 % 4) + offset32 % 4;
}

template <std::size_t AddressBytes>
struct HostLayout {
    static_assert(AddressBytes == 4 || AddressBytes == 8);

    static constexpr std::size_t at(std::size_t offset32) {
        return AddressBytes == 4 ? offset32 : widen_offset(offset32);
    }

    // HostContext
    static constexpr std::size_t context_services = at(KAV_CONTEXT32_SERVICES);     // -> word -> HostServiceVector
    static constexpr std::size_t context_in_service = at(KAV_CONTEXT32_IN_SERVICE); // -> in-service byte
    static constexpr std::size_t context_constants = at(36);    // -> HostConstants
    static constexpr std::size_t context_allocator = at(40);    // -> HostAllocator
    static constexpr std::size_t context_environment = at(248); // -> HostEnvironment

    // HostConstants
    static constexpr std::size_t constants_missing_value = at(368);  // 8 bytes

    // HostEnvironment
    static constexpr std::size_t environment_division_flaw = at(652);  // -> 32-bit word
    static constexpr std::size_t environment_env_word = at(748);       // -> 32-bit word

    // HostAllocator: its first word is the allocate routine.
    static constexpr std::size_t allocator_allocate = 0;

    // HostServiceVector: routine n at slot n.
    static constexpr std::size_t service_slot(unsigned number) { return AddressBytes * number; }

    // ArgBlock
    static constexpr std::size_t block_arg_count = at(12);   // 32-bit integer
    static constexpr std::size_t block_first_arg = at(20);   // -> double
    static constexpr std::size_t block_flags = at(25);       // byte; bit 0 marks a rejected argument
    static constexpr std::size_t block_second_arg = at(28);  // -> double
};

using HostLayout32 = HostLayout<4>;
using HostLayout64 = HostLayout<8>;
using NativeHostLayout = HostLayout<sizeof(void*)>;

// Bit 0 of ArgBlock.flags: set by a function that rejects an argument.
inline constexpr std::uint8_t ARG_REJECTED = 0x01;

// Host services used by the module.
inline constexpr unsigned SVC_PACK_NUMERIC = KAV_SVC_PACK_NUMERIC;
inline constexpr unsigned SVC_UNPACK_NUMERIC = KAV_SVC_UNPACK_NUMERIC;

// The allocation that holds a function table.
inline constexpr std::uint32_t TABLE_ALLOCATION_KIND = 6;

static_assert(HostLayout32::context_constants == 36 && HostLayout32::context_environment == 248);
static_assert(HostLayout32::service_slot(SVC_PACK_NUMERIC) == 1124);
static_assert(HostLayout32::service_slot(SVC_UNPACK_NUMERIC) == 1272);
static_assert(HostLayout64::block_flags == 49 && HostLayout64::constants_missing_value == 736);
static_assert(HostLayout64::block_first_arg % 8 == 0 && HostLayout64::block_second_arg % 8 == 0);

}  // namespace kav
