// What one call of a numeric function left, as plain facts: the shim's
// record, the result, flags byte and in-service byte, the bytes of the
// host's records and of the caller's stack that changed, the host services
// and the allocator that module code entered. The test host fills it with
// stores alone (no allocation, no text), so that a driver's worker can fill
// it in memory it shares with its driver; what the facts mean (the faults of
// the call) is made of it by describe_call (test_host.h), in the driver or
// in the program that holds the test host.
#pragma once

#include <cstdint>

#include "host/guarded_call.h"
#include "host/services.h"

namespace kav::host {

// Bytes that changed where they must not: how many, and the first few.
struct MemoryChanges {
    static constexpr unsigned KEPT = 4;
    struct Byte {
        std::uint32_t offset;
        std::uint8_t before, after;
    };
    std::uint32_t count = 0;
    Byte first[KEPT];

    void add(std::uint32_t offset, std::uint8_t before, std::uint8_t after) {
        if (count < KEPT) first[count] = {offset, before, after};
        ++count;
    }
};

// How far a call has come (CallLog::stage).
enum CallStage : std::uint32_t {
    NO_CALL = 0,
    LAYING_OUT,  // the host writes the call's records
    IN_CALL,     // module code runs (and the host routines it enters)
    CHECKING,    // the call has returned; the host reads what it left
};

// What module code entered during a call, written by the host's routines it
// calls (the services, the allocator). Cleared before each call.
struct CallLog {
    ServiceLog services;
    volatile std::uint32_t stage = NO_CALL;  // in IN_CALL the allocator refuses and counts
    std::uint32_t allocations = 0;
    std::uint32_t allocation_size = 0;  // the first allocation asked for
    std::uint32_t allocation_kind = 0;
};

struct CallRecord {
    GuardedCall shim;
    std::uint64_t result = 0;
    std::uint8_t flags = 0;            // ArgBlock.flags after the call
    std::uint8_t in_service = 0;       // the in-service byte after the call
    MemoryChanges arena;               // offsets in the host's arena (host_arena.h)
    MemoryChanges caller_stack;        // offsets from the stack pointer the call found
    std::uint32_t services = 0;        // host services entered
    std::uint32_t allocations = 0;     // calls of the host's allocator
    std::uint32_t allocation_size = 0;
    std::uint32_t allocation_kind = 0;
};

}  // namespace kav::host
