// What a driver and its worker share (worker.h, worker_link.h): memory
// mapped by the driver before it makes the worker, at the same address in
// both. The driver writes the calls of a chunk into it and says "go" through
// a pipe; the worker runs them, each call's facts into its slot
// (call_record.h), and says "done"; the driver, in which module code never
// runs, reads the slots and makes the outcomes. The worker's signal handler
// leaves what it saw of a fault here, and the worker what it made of
// starting the module.
//
// Module code runs in the worker and can write this memory as it can any
// memory of the worker: the driver reads every field as it may have been
// written by module code (bounds checked, texts cut at their size).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/call.h"
#include "host/call_record.h"

namespace kav::host::exchange {

// The most calls the worker runs between a "go" and a "done".
inline constexpr std::size_t MAX_CALLS = 256;

// Where the worker is (Exchange::phase), for a fault to be pinned on a call.
enum Phase : std::uint32_t {
    STARTING = 1,  // starting the module: the entry notification, mcn_main, the table builder
    RUNNING,       // running the chunk: call `index` (the stage in CallLog says how far)
    PROBING,       // after the chunk's last call: the worker tries the memory the next call needs
    WAITING,       // between chunks
};

// What the signal handler saw. `signal` is written last: 0 means none.
struct Fault {
    std::uint64_t address;   // si_addr
    std::uint64_t pc;        // the code address interrupted
    std::int32_t code;       // si_code
    std::int32_t syscall;    // SIGSYS: the system call's number
    std::uint32_t arch;      // and its audit architecture
    std::uint32_t write;     // x86: the access was a write
    std::uint32_t phase, index, stage;
    char part[32];           // while starting: the part of the module running
    std::uint32_t signal;
};

// What the worker made of starting the module.
enum StartState : std::uint32_t { NOT_STARTED = 0, STARTED, REFUSED, FAILED };

struct AddressSpan {
    std::uint64_t begin, end;
};

struct Start {
    std::uint32_t state;
    char message[1024];      // REFUSED, FAILED: why
    // The identity (frame/image_info.h), each text one byte longer than its field.
    char tag[25], version[7], release[21], revision[5], build_date[27], name[13];
    std::uint64_t image_base;
    std::uint32_t image_size;
    std::uint32_t code_count;
    AddressSpan code[8];     // the module's code
    std::uint32_t filtered;  // the system-call filter is in force
    char filter_note[200];   // else why not
};

struct Slot {
    Call call;
    CallRecord record;
    std::uint32_t done;      // the record is whole
};

struct Exchange {
    std::uint32_t count;             // calls in the chunk (driver)
    std::uint32_t full_check;        // compare the whole call page after each call (driver)
    volatile std::uint32_t phase;    // worker
    volatile std::uint32_t index;    // worker: the call it is at
    Fault fault;
    Start start;
    CallScratch scratch;             // the call shim's (guarded_call.h)
    CallLog log;                     // the call's services and allocations (call_record.h)
    Slot slots[MAX_CALLS];
};

// Bytes of the mapping, whole pages.
inline constexpr std::size_t BYTES = (sizeof(Exchange) + 4095) & ~std::size_t{4095};

}  // namespace kav::host::exchange
