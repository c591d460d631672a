// The host services that the module may enter, as the test host provides
// them: pack (281) and unpack (318) in the stored form of stored_form.h, and
// a catch-all for every other slot of the service vector. Each call is
// logged with what the routine saw at entry.
#pragma once

#include <cstdint>

namespace kav::host {

struct ServiceEvent {
    unsigned number = 0;          // the service number handed to the routine
    std::uintptr_t zero_word = 0; // the word that must be zero
    std::uintptr_t vector = 0;    // 32-bit host: EDX, the vector's address; 0 natively
    unsigned slot = 0;            // the slot whose routine was entered
    std::uint64_t x = 0;          // pack: the value's bits
    std::uintptr_t buffer = 0;    // both: the work buffer
    std::int32_t n = 0;           // both: the byte count
    std::uintptr_t result = 0;    // unpack: the result address
    std::uint8_t buffer_at_entry[8] = {};
    std::uint8_t in_service_at_entry = 0;
};

// What the services saw during one call: a fixed record (no allocation),
// so that it can lie in memory a driver's worker shares with its driver.
struct ServiceLog {
    static constexpr unsigned KEPT = 8;
    ServiceEvent events[KEPT];           // the first KEPT services entered
    std::uint32_t count = 0;             // all of them
    std::uint8_t* in_service = nullptr;  // the host's in-service byte
    bool clear_in_service = false;       // clear it after each service
    std::uint32_t registers[3] = {};     // 32-bit host: ECX, EAX, EDX at the entry of the service running
};

// The log that the services write to, or null for none. use_service_log sets
// it (and where the 32-bit entries save their registers), writing only when
// it changes: a worker sets it once, before its memory becomes read-only.
extern ServiceLog* active_service_log;
void use_service_log(ServiceLog* log);

// The routine to put into slot `slot` of a service vector.
void* service_routine(unsigned slot);

}  // namespace kav::host
