// A host for the module, as the host statistical system drives it: it lays
// out a HostContext and the records behind it at their exact offsets, binds
// the module with mcn_main, builds function tables through the descriptor,
// and calls the numeric functions in their two calling forms, under a chosen
// control word, with operands passed and results read as raw bits.
//
// Module code runs on a stack of its own, whose top is followed by the
// caller's bytes (a page of the same pattern, then a page that
// cannot be touched): a write into them, wherever it lands, is a fault of
// the call, either seen after it or as a signal.
//
// All host memory lives in one arena filled with a position-dependent byte
// pattern. After each call the whole arena is compared with its state
// before: the module may write the result, OR bit 0 into the flags byte and
// set the in-service byte, and nothing else. For long runs the check can be
// narrowed (set_full_memory_check(false)) to the bytes a stray write is most
// likely to hit: the context record, the in-service byte, the missing value,
// and the argument block, the operands and the result with their
// surroundings.
//
// A call is made in two steps: call_raw makes it and records what it left
// (call_record.h) with stores alone, comparing only the arena's call page
// (host_arena.h), so that it can run in a driver's worker whose other memory
// is read-only while module code runs; describe_call makes the outcome of
// that record. call does both, and compares the rest of the arena too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/function_table.h"
#include "frame/image_info.h"
#include "host/call.h"
#include "host/call_record.h"
#include "host/fp_state.h"
#include "host/guarded_call.h"
#include "host/host_arena.h"
#include "host/module_loader.h"
#include "host/services.h"
#include "numeric/arch/x87/control_words.h"

namespace kav::host {

// The test host's standard missing value: a signalling NaN with a payload
// that no arithmetic produces.
inline constexpr std::uint64_t DEFAULT_MISSING = 0x7FF0'0BAD'C0FF'EE01;

// DEFAULT_FP_CONTROL (what a process starts with), OTHER_FP_CONTROL (a
// different setting to call under) and HAS_X87 come from the processor's
// header (host/arch/<processor>/processor.h).

// A call as the caller makes it, with the host's own settings beside it.
struct Operands : Call {
    std::uint8_t in_service = 0;     // the in-service byte before the call
    bool clear_in_service = false;   // each service clears the byte after it runs
    std::uint32_t fp_control = DEFAULT_FP_CONTROL;  // MXCSR or FPCR in force at the call
};

struct Outcome : FpState {
    std::int32_t status = 0;
    std::uint64_t result = 0;
    std::uint8_t flags = 0;          // ArgBlock.flags after the call
    std::uint16_t control_word_before = CW_DEFAULT;  // the x87 control word the call was made under
    std::int32_t stack_delta = 0;    // stack pointer after the call minus before
    std::uint8_t in_service = 0;     // the in-service byte after the call
    std::string memory_fault;        // host bytes changed that must not be, or empty
    std::uint32_t service_count = 0; // host services entered
    std::vector<ServiceEvent> services;  // the first of them (ServiceLog::KEPT), in this process only
    std::uint32_t allocations = 0;   // calls of the host's allocator, which a numeric function never makes
    std::uint32_t allocation_size = 0, allocation_kind = 0;  // the first one's

    // Faults of the call itself: a floating-point exception that escaped
    // (invalid, zero-divide, overflow) on any unit, a stack fault, registers
    // left on the x87 stack or its top moved, an x87 control word left other
    // than the call may leave it, MXCSR or FPCR changed, the direction flag
    // left set, a moved stack pointer, lost registers or segments, stray
    // writes, allocations. Empty when there are none.
    std::string fault() const;
    // The call's outcome as the drivers report it and the runners compare it.
    CallResult reported() const;
};

// The outcome of a call made with `operands`, from what it left. The
// services' events are not in a record: only their number.
Outcome describe_call(const CallRecord& record, const Operands& operands);

// Where a test host puts what it keeps, when its caller chooses (a driver's
// worker: memory it shares with its driver, at fixed addresses).
struct HostPlacement {
    // arena::BYTES, then a page the host makes unreadable; null: its own.
    // A host does not write an arena it is given until lay_out_arena.
    std::byte* arena = nullptr;
    std::uintptr_t call_stack = 0;   // where to map the call's own stack; 0: anywhere
    CallLog* log = nullptr;          // null: its own
    CallScratch* scratch = nullptr;  // for the shim (guarded_call.h); null: the process's default
};

struct AllocatorCall {
    std::uintptr_t self;
    std::uint32_t size;
    std::uint32_t kind;
    std::uintptr_t block;
};

class TestHost {
public:
    explicit TestHost(const LoadedModule& module, std::uint64_t missing_value = DEFAULT_MISSING,
                      const HostPlacement& placement = {});
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Writes the arena: its pattern and the host's records (done as the
    // host is made when it has its own arena).
    void lay_out_arena();
    // mcn_main with this host's context; returns the image information.
    const ImageInfo* bind(std::uint32_t host_word = 0);
    // The image information's descriptor's builder; null if it returned null.
    FunctionTable* build_table();
    // Sends the entry notification (process attach), binds, checks the
    // image information and the descriptor, builds a table and checks its
    // slots: every address the host is handed must lie in the module's image
    // (code addresses in its code). Later calls use this table by default.
    bool start(std::string& error);

    Outcome call(const Operands& operands) { return call(operands, table_); }
    Outcome call(const Operands& operands, const FunctionTable* table);
    // The call alone, its facts into `record`: nothing allocated, nothing
    // written but the arena's call page, the call's stack, the log and the
    // record (and the services' log pointer when it changes). `full_check`:
    // the whole call page compared, else the records of the call.
    void call_raw(const Operands& operands, const FunctionTable* table, CallRecord& record, bool full_check);

    // Host settings.
    void set_environment(std::uint32_t division_flaw, std::uint32_t env_word);
    void set_allocator_fails(bool fails) { allocator_fails_ = fails; }
    // Whole arena (the default) or only the windows listed above.
    void set_full_memory_check(bool full) { full_memory_check_ = full; }
    bool full_memory_check() const { return full_memory_check_; }

    const std::vector<AllocatorCall>& allocations() const { return allocations_; }
    const std::byte* context() const { return arena_ + arena::CONTEXT; }
    std::byte* arena() const { return arena_; }
    // Writes (and puts back) a byte of each page the next call writes: the
    // call page, the call's stack top and the caller's bytes above it.
    void probe_writable();
    // The call's own stack mapping (guard pages included).
    std::uintptr_t call_stack_begin() const { return reinterpret_cast<std::uintptr_t>(call_stack_); }
    std::uintptr_t call_stack_end() const { return call_stack_begin() + call_stack_bytes_; }
    std::uintptr_t allocator_address() const { return reinterpret_cast<std::uintptr_t>(arena_ + arena::ALLOCATOR); }
    std::uintptr_t vector_address() const { return reinterpret_cast<std::uintptr_t>(arena_ + arena::VECTOR); }
    std::uint64_t missing_value() const { return missing_; }
    const FunctionTable* table() const { return table_; }
    const ImageInfo* image_info() const { return image_info_; }
    const LoadedModule& module() const { return module_; }
    std::uint8_t* in_service_byte() const { return reinterpret_cast<std::uint8_t*>(arena_ + arena::IN_SERVICE); }
    const void* slot_address(unsigned slot, const FunctionTable* table = nullptr) const;

    // Copy of the arena, and a description of the bytes that differ from it
    // other than those listed as allowed.
    std::vector<std::uint8_t> snapshot() const;
    std::size_t arena_offset(const void* address) const {
        return static_cast<std::size_t>(static_cast<const std::byte*>(address) - arena_);
    }
    std::string changed_since(const std::vector<std::uint8_t>& before, const std::vector<std::size_t>& allowed) const;

private:
    struct Window {
        std::size_t begin, end;
    };
    // The arena ranges below the call page compared after a call (the call
    // page is call_raw's): none, or with the full check the whole of it.
    std::vector<Window> checked_windows() const;
    std::string changed_in(const std::uint8_t* before, const std::vector<Window>& windows,
                           const std::vector<std::size_t>& allowed) const;
    // The call's stack put in `c`; after the call, the caller's bytes above
    // it that changed (by their offset from the stack pointer the call
    // found). The bytes are put back.
    void use_call_stack(GuardedCall& c) const;
    void caller_stack_changes(const GuardedCall& c, MemoryChanges& changes);
    std::string caller_stack_change(const GuardedCall& c);

    // Module code other than the numeric functions, through the checking
    // shim: what it returned. A fault of it (registers, stack pointer beyond
    // the `popped` bytes of a callee that pops its arguments, x87 state
    // left) is kept in entry_fault_, the first one only.
    std::uintptr_t enter(const char* name, const void* function, const std::uintptr_t* words, unsigned count,
                         int popped);
    void put_address(std::size_t offset, const void* address);
    void put_bits(std::size_t offset, std::uint64_t bits);
    static void* allocate(void* self, std::uint32_t size, std::uint32_t kind);

    LoadedModule module_;
    std::byte* arena_ = nullptr;
    std::byte* unreadable_ = nullptr;
    std::size_t mapping_bytes_ = 0;
    std::byte* call_stack_ = nullptr;  // guard page, stack, the caller's bytes, guard page
    std::size_t call_stack_bytes_ = 0;
    std::byte* caller_bytes_ = nullptr;
    std::vector<std::uint8_t> caller_pattern_;  // what the caller's bytes hold between calls
    bool own_arena_ = true;
    CallLog own_log_;
    CallLog* log_ = &own_log_;
    std::uint64_t missing_;
    bool allocator_fails_ = false;
    bool full_memory_check_ = true;
    std::vector<std::uint8_t> before_;  // the checked bytes before the current call
    std::size_t tables_handed_out_ = 0;
    std::vector<AllocatorCall> allocations_;
    std::string entry_fault_;
    const ImageInfo* image_info_ = nullptr;
    FunctionTable* table_ = nullptr;
};

// The module code running in this process right now ("mcn_main",
// NUMERIC_FUNCTION, ...), or null: for a fault handler to name it. A call
// puts back the value it found.
extern const char* volatile running_module_code;
// One object, so that its address names it in every translation unit (a
// pointer to a literal may differ between units, as under AddressSanitizer).
inline constexpr char NUMERIC_FUNCTION[] = "a numeric function";

using kav::is_block_slot;

}  // namespace kav::host
