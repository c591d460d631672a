#include "host/services.h"

#include <cstring>

#include "frame/host_layout.h"
#include "numeric/stored_form.h"

namespace kav::host {

ServiceLog* active_service_log = nullptr;

namespace {

void log_event(ServiceEvent event) {
    ServiceLog* log = active_service_log;
    if (log == nullptr) return;
    if (log->in_service) {
        event.in_service_at_entry = *log->in_service;
        if (log->clear_in_service) *log->in_service = 0;
    }
    if (log->count < ServiceLog::KEPT) log->events[log->count] = event;
    ++log->count;
}

ServiceEvent pack(std::uint64_t x, std::uint8_t* buffer, std::int32_t n) {
    ServiceEvent e;
    e.slot = SVC_PACK_NUMERIC;
    e.x = x;
    e.buffer = reinterpret_cast<std::uintptr_t>(buffer);
    e.n = n;
    // This must precede pack_stored, which overwrites the buffer. Eight bytes are read whatever n
    // is, so the buffer must have that many.
    std::memcpy(e.buffer_at_entry, buffer, 8);
    if (n >= 1 && n <= 8) pack_stored(x, buffer, n);
    return e;
}

ServiceEvent unpack(const std::uint8_t* buffer, std::int32_t n, std::uint64_t* result) {
    ServiceEvent e;
    e.slot = SVC_UNPACK_NUMERIC;
    e.buffer = reinterpret_cast<std::uintptr_t>(buffer);
    e.n = n;
    e.result = reinterpret_cast<std::uintptr_t>(result);
    std::memcpy(e.buffer_at_entry, buffer, 8);
    // With n outside 1 to 8 the result is left untouched, yet the call is still logged and the
    // routine returns 0.
    if (n >= 1 && n <= 8) {
        std::uint64_t bits = unpack_stored(buffer, n);
        std::memcpy(result, &bits, 8);
    }
    return e;
}

}  // namespace

#if defined(__i386__)

// Registers at entry, saved by the stubs in arch/i386/service_entry.S where
// this points, which then jump to the routines below with the caller's
// arguments in place.
namespace {
std::uint32_t unlogged_registers[3];
}  // namespace
extern "C" {
std::uint32_t* kav_service_registers_at = unlogged_registers;
}

extern "C" char kav_service_entry_281[], kav_service_entry_318[], kav_service_entry_other[];

namespace {
void add_registers(ServiceEvent& e) {
    e.number = kav_service_registers_at[0];
    e.zero_word = kav_service_registers_at[1];
    e.vector = kav_service_registers_at[2];
}
}  // namespace

void use_service_log(ServiceLog* log) {
    if (active_service_log != log) active_service_log = log;
    std::uint32_t* registers = log ? log->registers : unlogged_registers;
    if (kav_service_registers_at != registers) kav_service_registers_at = registers;
}

// The caller may not keep the stack alignment that compiled C++ expects, so the routine realigns
// it. Taking x as an integer reads the same eight stack bytes as a double, without a
// floating-point load.
extern "C" __attribute__((force_align_arg_pointer)) std::int32_t kav_pack_service(std::uint64_t x, std::uint8_t* buffer,
                                                                                   std::int32_t n) {
    ServiceEvent e = pack(x, buffer, n);
    add_registers(e);
    log_event(e);
    return 0;
}

extern "C" __attribute__((force_align_arg_pointer)) std::int32_t kav_unpack_service(const std::uint8_t* buffer,
                                                                                     std::int32_t n,
                                                                                     std::uint64_t* result) {
    ServiceEvent e = unpack(buffer, n, result);
    add_registers(e);
    log_event(e);
    return 0;
}

extern "C" __attribute__((force_align_arg_pointer)) std::int32_t kav_other_service() {
    ServiceEvent e;
    add_registers(e);
    // One stub serves all the remaining slots, so the slot is taken from the number in ECX.
    e.slot = e.number;
    log_event(e);
    return 0;
}

void* service_routine(unsigned slot) {
    if (slot == SVC_PACK_NUMERIC) return kav_service_entry_281;
    if (slot == SVC_UNPACK_NUMERIC) return kav_service_entry_318;
    return kav_service_entry_other;
}

#else

void use_service_log(ServiceLog* log) {
    if (active_service_log != log) active_service_log = log;
}

namespace {

std::int32_t pack_service(std::uintptr_t number, std::uintptr_t zero, double x, std::uint8_t* buffer,
                          std::int32_t n) {
    // The bit cast keeps the exact pattern, including the sign of zero and NaN payloads.
    ServiceEvent e = pack(__builtin_bit_cast(std::uint64_t, x), buffer, n);
    e.number = static_cast<unsigned>(number);
    e.zero_word = zero;
    log_event(e);
    return 0;
}

std::int32_t unpack_service(std::uintptr_t number, std::uintptr_t zero, const std::uint8_t* buffer, std::int32_t n,
                            std::uint64_t* result) {
    ServiceEvent e = unpack(buffer, n, result);
    e.number = static_cast<unsigned>(number);
    e.zero_word = zero;
    log_event(e);
    return 0;
}

std::int32_t other_service(std::uintptr_t number, std::uintptr_t zero) {
    ServiceEvent e;
    e.number = static_cast<unsigned>(number);
    e.zero_word = zero;
    // The shared routine cannot tell which slot was entered, so it logs 0xFFFFFFFF; the number is
    // the only clue.
    e.slot = ~0u;
    log_event(e);
    return 0;
}

}  // namespace

// The pointer hides three different signatures, so a caller must use the one that belongs to the
// slot.
void* service_routine(unsigned slot) {
    if (slot == SVC_PACK_NUMERIC) return reinterpret_cast<void*>(pack_service);
    if (slot == SVC_UNPACK_NUMERIC) return reinterpret_cast<void*>(unpack_service);
    return reinterpret_cast<void*>(other_service);
}

#endif

}  // namespace kav::host
