/*
 * Runs a module's code inside a prepared memory arena and reports what each call returned and what
 * it disturbed. The constructor maps the arena and a separate call stack, start() takes the module
 * through its entry notification, mcn_main and table builder, and call() then runs one numeric
 * function from the table. Setup code goes through enter(), which keeps the first fault it sees;
 * numeric calls go through call_raw(), whose plain record describe_call() turns into text. The
 * stage in the call log links the two sides: allocate() hands out memory during setup and refuses
 * it while a numeric function runs.
 */
#include "host/test_host.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame/host_layout.h"
#include "host/guarded_call.h"

namespace kav::host {

using namespace arena;

// A label for the module code now running, null when there is none. It is set before control
// enters the module and put back afterwards; volatile keeps each of those stores.
const char* volatile running_module_code = nullptr;

namespace {
CallScratch default_scratch;
}  // namespace
// Global, and redirected by a TestHost constructor that is given its own scratch record.
CallScratch* kav_call_scratch = &default_scratch;

namespace {

using Layout = NativeHostLayout;

constexpr std::size_t PAGE = 4096;

// Status-word flags beside those of control_words.h (their masks sit at the
// same bits of the control word).
constexpr std::uint16_t SW_DENORMAL = 0x0002;
constexpr std::uint16_t SW_UNDERFLOW = 0x0010;
constexpr std::uint16_t SW_PRECISION = 0x0020;
constexpr std::uint16_t SW_STACK_TOP = 0x3800;
constexpr std::uint64_t RESULT_PREFILL = 0xA5A5'A5A5'A5A5'A5A5;
// Module code's own stack, and the caller's bytes above its top.
constexpr std::size_t CALL_STACK_BYTES = 256 * 1024;
constexpr std::size_t CALLER_BYTES = PAGE;

// The shift by 7 alters the pattern from one 128-byte stretch to the next, so that a block copied
// from elsewhere in it still shows. Offset 0 gives 0xC3, offset 1 gives 0xC3 ^ 0x1D = 0xDE.
std::uint8_t caller_byte(std::size_t offset) { return static_cast<std::uint8_t>(0xC3 ^ (offset * 29) ^ (offset >> 7)); }

// Fills the arena with bytes that depend on their offset: 0x5B at 0, 0xDE at 1, and 0x5A at 256,
// where the shifted part first counts.
std::uint8_t pattern_byte(std::size_t offset) {
    return static_cast<std::uint8_t>((offset * 131 + 0x5B) ^ (offset >> 8));
}

std::string hex(std::uint64_t value, int digits) {
    // `digits` is a least width, filled with zeros: 0x37F with 4 digits gives "037F". A 64-bit
    // value needs at most 16 digits, so 24 bytes are enough for the widths used here.
    char text[24];
    std::snprintf(text, sizeof text, "%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

// "ebx, ebp": the names of the bits set.
template <std::size_t N>
std::string named_bits(std::uint32_t bits, const char* const (&names)[N]) {
    std::string out;
    for (std::size_t i = 0; i < N; ++i)
        if (bits & (1u << i)) out += (out.empty() ? "" : ", ") + std::string(names[i]);
    return out;
}

// The x87 control word a call may leave: the word it found, or after a
// directed rounding step the word it found with rounding to nearest and
// 64-bit precision. Empty when `after` is one of them, else which fields
// changed. Only the fields the processor keeps are compared (masks,
// precision, rounding).
std::string control_word_change(std::uint16_t before, std::uint16_t after) {
    constexpr std::uint16_t FIELDS = CW_EXCEPTION_MASKS | CW_PRECISION_CONTROL | CW_ROUNDING_CONTROL;
    // The exception masks stay as found, and only precision and rounding are replaced. In the
    // x87's bit layout, 0x067F (53-bit precision, rounding down) becomes 0x037F, so a call that
    // found 0x067F may leave either word.
    const auto stepped = static_cast<std::uint16_t>((before & ~(CW_PRECISION_CONTROL | CW_ROUNDING_CONTROL)) |
                                                    CW_PRECISION_64 | CW_RC_NEAREST);
    if (!HAS_X87 || ((after ^ before) & FIELDS) == 0 || ((after ^ stepped) & FIELDS) == 0) return "";
    std::string fields;
    auto field = [&](std::uint16_t mask, const char* name) {
        if ((before ^ after) & mask) fields += (fields.empty() ? "" : ", ") + std::string(name);
    };
    // The fields are named by their difference from the word found, not from the stepped one.
    field(CW_EXCEPTION_MASKS, "exception masks");
    field(CW_PRECISION_CONTROL, "precision control");
    field(CW_ROUNDING_CONTROL, "rounding control");
    return "x87 control word left changed (" + hex(before, 4) + " -> " + hex(after, 4) + ": " + fields + ")";
}

}  // namespace

// Joins the complaints with "; " in a fixed order; an empty string means the call left nothing to
// object to. enter() uses it for setup code as well, with only part of the fields filled in.
std::string Outcome::fault() const {
    std::string out;
    auto add = [&out](const std::string& what) { out += (out.empty() ? "" : "; ") + what; };
    // These four are faults even when the control word masks them.
    if (status_word & SW_INVALID) add("invalid-operation exception escaped");
    if (status_word & SW_ZERO_DIVIDE) add("zero-divide exception escaped");
    if (status_word & SW_OVERFLOW) add("overflow exception escaped");
    if (status_word & SW_STACK_FAULT) add("x87 stack fault");
    // The other three flags are faults only where the word left in force
    // unmasks them: the caller's next waiting x87 instruction would trap.
    const std::uint16_t unmasked = status_word & ~control_word;
    if (unmasked & SW_DENORMAL) add("unmasked denormal-operand exception pending");
    if (unmasked & SW_UNDERFLOW) add("unmasked underflow exception pending");
    if (unmasked & SW_PRECISION) add("unmasked precision exception pending");
    if (std::string changed = control_word_change(control_word_before, control_word); !changed.empty()) add(changed);
    // Two tag bits per register, and 11 means empty: all eight empty makes 0xFFFF.
    if (tag_word != 0xFFFF) add("x87 register stack not empty (tag word " + hex(tag_word, 4) + ")");
    // The top-of-stack field is bits 11 to 13, so the shift gives a register number from 0 to 7.
    // It is compared with the value before the call, since an empty stack may have its top
    // anywhere.
    if (HAS_X87 && ((status_word ^ status_word_before) & SW_STACK_TOP) != 0)
        add("x87 stack top moved (" + std::to_string((status_word_before & SW_STACK_TOP) >> 11) + " -> " +
            std::to_string((status_word & SW_STACK_TOP) >> 11) + ")");
    // These flags are tested with the x87 masks, so fp_flags must hold them at the x87 status
    // word's bit positions.
    if (fp_flags & SW_INVALID) add("invalid-operation flag raised in " + std::string(FP_CONTROL_NAME));
    if (fp_flags & SW_ZERO_DIVIDE) add("zero-divide flag raised in " + std::string(FP_CONTROL_NAME));
    if (fp_flags & SW_OVERFLOW) add("overflow flag raised in " + std::string(FP_CONTROL_NAME));
    if (fp_control_after != fp_control_before)
        add(std::string(FP_CONTROL_NAME) + " changed (" + hex(fp_control_before, 8) + " -> " + hex(fp_control_after, 8) +
            ")");
    if (direction_flag) add("direction flag left set");
    // Zero means balanced; enter() has already taken off what a callee is meant to pop.
    if (stack_delta != 0) add("stack pointer moved by " + std::to_string(stack_delta));
    if (lost_registers != 0) add("callee-saved registers not preserved (" + named_bits(lost_registers, CALLEE_SAVED) + ")");
    if (segments_changed != 0) add("segment registers changed (" + named_bits(segments_changed, SEGMENT_REGISTERS) + ")");
    if (!memory_fault.empty()) add(memory_fault);
    if (allocations != 0)
        add("the host's allocator called " + std::to_string(allocations) + (allocations == 1 ? " time" : " times") +
            " (first for " + std::to_string(allocation_size) + " bytes, kind " + std::to_string(allocation_kind) +
            "), which a numeric function never does; it was refused");
    return out;
}

CallResult Outcome::reported() const {
    CallResult r;
    r.status = status;
    r.result = result;
    r.flags = flags;
    r.status_word = status_word;
    r.control_word = control_word;
    r.services = service_count;
    // The fault text is built here from the other fields, so they must be final by now.
    r.fault = fault();
    return r;
}

namespace {

// Lists the changes that were kept, each as offset, old byte and new byte, with `base` taken off
// the offset. The count goes on past KEPT, and the surplus is given as a number: KEPT + 5 changes
// end in "and 5 more bytes".
std::string changes_text(const MemoryChanges& changes, const char* first, const char* next, std::size_t base) {
    std::string out;
    for (unsigned i = 0; i < changes.count && i < MemoryChanges::KEPT; ++i)
        out += (i == 0 ? first : next) + hex(changes.first[i].offset - base, 1) + " (" +
               hex(changes.first[i].before, 2) + " -> " + hex(changes.first[i].after, 2) + ")";
    if (changes.count > MemoryChanges::KEPT)
        out += " and " + std::to_string(changes.count - MemoryChanges::KEPT) + " more bytes";
    return out;
}

}  // namespace

// Turns the plain record of a call into an Outcome, judging it against the operands it was given.
// It reads nothing from the arena, so the record alone has to carry everything.
Outcome describe_call(const CallRecord& r, const Operands& op) {
    Outcome out;
    // Assigns only the FpState part of the Outcome; the fields after it are filled one by one.
    static_cast<FpState&>(out) = fp_state_after(r.shim, op.cw);
    out.control_word_before = op.cw;
    out.status = r.shim.status;
    out.result = r.result;
    out.flags = r.flags;
    out.stack_delta = r.shim.stack_delta;
    out.in_service = r.in_service;
    out.service_count = r.services;
    out.allocations = r.allocations;
    out.allocation_size = r.allocation_size;
    out.allocation_kind = r.allocation_kind;
    auto add = [&out](const std::string& what) { out.memory_fault += (out.memory_fault.empty() ? "" : "; ") + what; };
    if (r.arena.count != 0) add(changes_text(r.arena, "host memory changed at arena offset 0x", ", 0x", 0));
    if (r.caller_stack.count != 0)
        add(changes_text(r.caller_stack, "the caller's stack changed at esp+0x", ", esp+0x", 0));
    // The flags may come back as they went in or with ARG_REJECTED added. With 0x04 going in, 0x04
    // and 0x05 pass, while 0x00 and 0x06 are reported.
    if (out.flags != op.flags && out.flags != (op.flags | ARG_REJECTED))
        add("flags byte changed beyond bit 0 (" + hex(op.flags, 2) + " -> " + hex(out.flags, 2) + ")");
    // The byte may keep its value or become 1, whatever it was before.
    if (out.in_service != op.in_service && out.in_service != 1) add("in-service byte set to " + hex(out.in_service, 2));
    return out;
}

TestHost::TestHost(const LoadedModule& module, std::uint64_t missing_value, const HostPlacement& placement)
    : module_(module), missing_(missing_value) {
    // One page more than the arena, for the unreadable page behind it. An arena passed in must
    // have that page too, since its protection is changed below; it is neither laid out nor
    // unmapped here.
    mapping_bytes_ = BYTES + PAGE;
    own_arena_ = placement.arena == nullptr;
    void* mapping = own_arena_ ? mmap(nullptr, mapping_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : placement.arena;
    if (mapping == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    arena_ = static_cast<std::byte*>(mapping);
    // An operand pointer aimed here faults on the first access, which is how call_raw() offers an
    // unreadable argument.
    unreadable_ = arena_ + BYTES;
    mprotect(unreadable_, PAGE, PROT_NONE);
    if (placement.log) log_ = placement.log;
    if (placement.scratch) kav_call_scratch = placement.scratch;

    // At a fixed address when asked, so that what module code finds there
    // (and a stray write into it) is the same in every run.
    call_stack_bytes_ = PAGE + CALL_STACK_BYTES + CALLER_BYTES + PAGE;
    void* stack = mmap(reinterpret_cast<void*>(placement.call_stack), call_stack_bytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | (placement.call_stack ? MAP_FIXED_NOREPLACE : 0), -1, 0);
    // MAP_FIXED_NOREPLACE fails instead of replacing a mapping already at that address; any other
    // place will then do.
    if (stack == MAP_FAILED && placement.call_stack)
        stack = mmap(nullptr, call_stack_bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        std::perror("mmap");
        std::abort();
    }
    call_stack_ = static_cast<std::byte*>(stack);
    // From low to high: a guard page, 256 KiB of stack for the module, one page of caller bytes, a
    // guard page. The stack grows down from caller_bytes_, so whatever the module writes above its
    // entry frame lands in the known pattern.
    caller_bytes_ = call_stack_ + PAGE + CALL_STACK_BYTES;
    // Running off the stack's low end, or past the caller's bytes, faults here instead of reaching
    // another mapping.
    mprotect(call_stack_, PAGE, PROT_NONE);
    mprotect(caller_bytes_ + CALLER_BYTES, PAGE, PROT_NONE);
    // The copy outside the mapping is what later checks compare with and repair from.
    for (std::size_t i = 0; i < CALLER_BYTES; ++i) caller_pattern_.push_back(caller_byte(i));
    std::memcpy(caller_bytes_, caller_pattern_.data(), CALLER_BYTES);
    if (own_arena_) lay_out_arena();
}

void TestHost::lay_out_arena() {
    // The pattern goes first and the structures over it, so bytes that no structure uses still
    // have known values.
    for (std::size_t i = 0; i < BYTES; ++i) arena_[i] = static_cast<std::byte>(pattern_byte(i));
    arena::lay_out(arena_, reinterpret_cast<const void*>(&TestHost::allocate), missing_, service_routine);
    // The word behind the allocator's function pointer holds this host; allocate(), a static
    // function, finds its object through it.
    put_address(ALLOCATOR + sizeof(void*), this);
}

TestHost::~TestHost() {
    // Services must not go on logging through this host's log once it is gone. A log that another
    // host has put in force is left alone.
    if (active_service_log == &log_->services) use_service_log(nullptr);
    if (own_arena_) munmap(arena_, mapping_bytes_);
    munmap(call_stack_, call_stack_bytes_);
}

void TestHost::use_call_stack(GuardedCall& c) const {
    if (SWITCHES_STACK) set_call_stack(c, reinterpret_cast<std::uintptr_t>(caller_bytes_));
}

// Lists the caller's bytes that the call altered, as offsets from the stack pointer at entry, and
// repairs them. `changes` is reset first, so it may hold an earlier call's list. Where calls stay
// on the host's own stack there is nothing to compare and the list stays empty.
void TestHost::caller_stack_changes(const GuardedCall& c, MemoryChanges& changes) {
    changes.count = 0;
    if (!SWITCHES_STACK) return;
    auto* now = reinterpret_cast<std::uint8_t*>(caller_bytes_);
    const std::uint8_t* pattern = caller_pattern_.data();
    if (std::memcmp(now, pattern, CALLER_BYTES) == 0) return;
    const std::uintptr_t entry = entry_stack_pointer(c, reinterpret_cast<std::uintptr_t>(caller_bytes_));
    for (std::size_t i = 0; i < CALLER_BYTES; ++i) {
        if (now[i] == pattern[i]) continue;
        // If the stack pointer at entry was 12 bytes below caller_bytes_, a change in the first
        // caller byte is listed as esp+0xC.
        changes.add(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(caller_bytes_) + i - entry), pattern[i],
                    now[i]);
        // Without this repair one stray write would be reported again after each later call.
        now[i] = pattern[i];
    }
}

std::string TestHost::caller_stack_change(const GuardedCall& c) {
    MemoryChanges changes;
    caller_stack_changes(c, changes);
    return changes.count ? changes_text(changes, "the caller's stack changed at esp+0x", ", esp+0x", 0) : "";
}

void TestHost::probe_writable() {
    // One byte each in the call page, the top of the module's stack and the caller's bytes,
    // written back unchanged: if one of those pages is not writable, the fault comes here and not
    // in the middle of a call. volatile keeps the compiler from dropping the store.
    for (std::byte* at : {arena_ + CALL_PAGE, caller_bytes_ - 1, caller_bytes_}) {
        volatile std::byte* byte = at;
        *byte = *byte;
    }
}

// Writes a pointer of the host's own width, 4 or 8 bytes; memcpy makes the offset's alignment
// irrelevant.
void TestHost::put_address(std::size_t offset, const void* address) { std::memcpy(arena_ + offset, &address, sizeof address); }

void TestHost::put_bits(std::size_t offset, std::uint64_t bits) { std::memcpy(arena_ + offset, &bits, sizeof bits); }

void TestHost::set_environment(std::uint32_t division_flaw, std::uint32_t env_word) {
    std::memcpy(arena_ + DIVISION_FLAW, &division_flaw, 4);
    std::memcpy(arena_ + ENV_WORD, &env_word, 4);
}

// The allocator as the module sees it. `self` is the allocator record in the arena, whose second
// word leads back to the host.
KAV_HOST_CALLBACK
void* TestHost::allocate(void* self, std::uint32_t size, std::uint32_t kind) {
    TestHost* host;
    std::memcpy(&host, static_cast<std::byte*>(self) + sizeof(void*), sizeof host);
    // From a numeric function: counted and refused, so that no call grows the
    // host's memory (the host's own memory may be read-only by now).
    if (CallLog* log = host->log_; log->stage == IN_CALL) {
        // Only the first refused request keeps its size and kind; later ones just raise the count.
        if (log->allocations++ == 0) {
            log->allocation_size = size;
            log->allocation_kind = kind;
        }
        return nullptr;
    }
    AllocatorCall call{reinterpret_cast<std::uintptr_t>(self), size, kind, 0};
    // Blocks are fixed slots of TABLE_STRIDE bytes, given out in order and not taken back: the
    // third request gets offset TABLES + 2 * TABLE_STRIDE. A request that is too large, or comes
    // when the slots are used up, gets null.
    if (!host->allocator_fails_ && host->tables_handed_out_ < TABLE_COUNT && size <= TABLE_STRIDE) {
        std::byte* block = host->arena_ + TABLES + TABLE_STRIDE * host->tables_handed_out_++;
        call.block = reinterpret_cast<std::uintptr_t>(block);
    }
    // Refused setup requests are recorded too, with block 0; start() looks for the table's block
    // in this list.
    host->allocations_.push_back(call);
    return reinterpret_cast<void*>(call.block);
}

// Calls one of the module's setup functions with `count` machine words and returns the word it
// gives back. `popped` is the number of bytes the callee itself takes off the stack. A fault does
// not stop the call's result from being returned, so the caller has to look at entry_fault_ before
// trusting it.
std::uintptr_t TestHost::enter(const char* name, const void* function, const std::uintptr_t* words, unsigned count,
                               int popped) {
    GuardedCall c = word_call(function, words, count, {CW_DEFAULT, DEFAULT_FP_CONTROL});
    use_call_stack(c);
    // The module runs with CW_DEFAULT and may leave yet another word, so the host's own is saved
    // and put back before any other work.
    const std::uint16_t own = own_x87_control();
    kav_guarded_call(&c);
    restore_x87_control(own);
    const std::string stray = caller_stack_change(c);
    Outcome out;
    static_cast<FpState&>(out) = fp_state_after(c, CW_DEFAULT);
    out.control_word_before = CW_DEFAULT;
    // A stdcall function with three 4-byte words moves the stack by 12, and 12 - 12 leaves 0.
    out.stack_delta = c.stack_delta - popped;
    std::string fault = out.fault();
    constexpr std::uint16_t FIELDS = CW_EXCEPTION_MASKS | CW_PRECISION_CONTROL | CW_ROUNDING_CONTROL;
    // Stricter than fault(), which accepts a word stepped to nearest rounding and 64-bit
    // precision: setup code must leave these fields as they were. It is tested only when nothing
    // else was found, so a change is not reported twice.
    if (HAS_X87 && fault.empty() && ((out.control_word ^ CW_DEFAULT) & FIELDS) != 0)
        fault = "x87 control word left changed (" + hex(CW_DEFAULT, 4) + " -> " + hex(out.control_word, 4) + ")";
    if (!stray.empty()) fault += (fault.empty() ? "" : "; ") + stray;
    // A later fault may only follow from the first, so the first one is kept.
    if (!fault.empty() && entry_fault_.empty()) entry_fault_ = std::string(name) + " left " + fault;
    return returned_word(c);
}

// The pointer is stored as the module returned it, unchecked; start() checks it before following
// it.
const ImageInfo* TestHost::bind(std::uint32_t host_word) {
    const std::uintptr_t words[] = {reinterpret_cast<std::uintptr_t>(context()), host_word};
    image_info_ = reinterpret_cast<const ImageInfo*>(
        enter("mcn_main", reinterpret_cast<const void*>(module_.mcn_main), words, 2, 0));
    return image_info_;
}

// Runs the builder of the first descriptor, binding first if that has not happened. Each call runs
// the builder anew, so it may use up another of the allocator's blocks.
FunctionTable* TestHost::build_table() {
    const ImageInfo* info = image_info_ ? image_info_ : bind();
    const ModuleDescriptor* descriptor = info->descriptors->entries[0];
    return reinterpret_cast<FunctionTable*>(
        enter("the table builder", reinterpret_cast<const void*>(descriptor->builder), nullptr, 0, 0));
}

namespace {

std::string address_text(const void* address) { return "0x" + hex(reinterpret_cast<std::uintptr_t>(address), 1); }


}  // namespace

// Brings the module up in the order the steps depend on: entry notification, mcn_main, then the
// builder found through what mcn_main returned. Each pointer is checked to lie inside the module
// before it is followed. The first failure ends it, with the reason in `error` and the running
// label cleared.
bool TestHost::start(std::string& error) {
    auto fail = [&error](const std::string& message) {
        running_module_code = nullptr;
        error = message;
        return false;
    };
    entry_fault_.clear();
    running_module_code = "the entry notification";
    if (const void* entry = entry_point(module_)) {
        // A stdcall function: it takes its three words off the stack.
        const std::uintptr_t words[] = {module_.image_base, 1, 0};
        if (enter("the entry notification", entry, words, 3, 3 * 4) == 0)
            return fail("the entry notification refused the process attach (it returned 0)");
    } else if (notify_module(module_, 1) == 0) {
        return fail("the entry notification refused the process attach (it returned 0)");
    }
    // Checked only after the return value, so a refusal is reported ahead of any fault the
    // notification left.
    if (!entry_fault_.empty()) return fail(entry_fault_);
    running_module_code = "mcn_main";
    const ImageInfo* info = bind();
    running_module_code = nullptr;  // the image is readable throughout: checking it cannot fault
    if (!entry_fault_.empty()) return fail(entry_fault_);
    if (!module_.contains(info, sizeof *info))
        return fail("mcn_main returned " + address_text(info) + ", not image information inside the module");
    if (std::memcmp(info->tag, IMAGE_INFO_TAG, sizeof IMAGE_INFO_TAG) != 0)
        return fail("the image information at " + address_text(info) + " does not begin with the tag " +
                    IMAGE_INFO_TAG);
    const DescriptorList* list = info->descriptors;
    if (!module_.contains(list, sizeof *list))
        return fail("the image information's descriptor list " + address_text(list) + " is not inside the module");
    const ModuleDescriptor* descriptor = list->entries[0];
    if (!module_.contains(descriptor, sizeof *descriptor))
        return fail("the first module descriptor " + address_text(descriptor) + " is not inside the module");
    // The builder is about to be called, so lying inside the module is not enough: it must be in
    // its code.
    if (!module_.in_code(reinterpret_cast<const void*>(descriptor->builder)))
        return fail("the descriptor's builder " + address_text(reinterpret_cast<const void*>(descriptor->builder)) +
                    " is not in the module's code");
    running_module_code = "the table builder";
    table_ = build_table();
    running_module_code = nullptr;
    if (!entry_fault_.empty()) return fail(entry_fault_);
    if (table_ == nullptr) return fail("the builder returned no table");
    // The table must be a block the host's allocator handed out.
    const bool allocated = std::any_of(allocations_.begin(), allocations_.end(), [this](const AllocatorCall& a) {
        // Block 0 marks a refused request. The size matters because the loop below reads slots
        // throughout the table.
        return a.block != 0 && a.block == reinterpret_cast<std::uintptr_t>(table_) && a.size >= sizeof *table_;
    });
    if (!allocated)
        return fail("the builder returned " + address_text(table_) + ", not a table the host's allocator handed out");
    // Only the slots listed in FUNCTIONS are checked; call() should be given no others.
    for (const FunctionInfo& f : FUNCTIONS) {
        const unsigned slot = f.slot;
        const void* code = reinterpret_cast<const void*>(table_->slots[slot]);
        if (!module_.in_code(code))
            return fail("the table's slot " + std::to_string(slot) + " holds " + address_text(code) +
                        ", not an address in the module's code");
    }
    // Where the services log from now on (for a worker: before its own
    // memory becomes read-only).
    use_service_log(&log_->services);
    return true;
}

const void* TestHost::slot_address(unsigned slot, const FunctionTable* table) const {
    // Without a table argument this relies on the one start() has stored.
    const FunctionTable* t = table ? table : table_;
    return reinterpret_cast<const void*>(t->slots[slot]);
}

std::vector<std::uint8_t> TestHost::snapshot() const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(arena_);
    // The unreadable page behind the arena is left out, as copying it would fault.
    return {bytes, bytes + BYTES};
}

std::string TestHost::changed_since(const std::vector<std::uint8_t>& before, const std::vector<std::size_t>& allowed) const {
    return changed_in(before.data(), {{0, BYTES}}, allowed);
}

std::vector<TestHost::Window> TestHost::checked_windows() const {
    // The full check covers the arena up to the call page, which call_raw() compares itself. The
    // short one covers two places only, so a stray write elsewhere below the call page goes
    // unnoticed.
    if (full_memory_check_) return {{0, CALL_PAGE}};
    const std::size_t missing = CONSTANTS + Layout::constants_missing_value;
    return {
        {CONTEXT, CONTEXT + 0x200},             // the context record
        {missing - 0x20, missing + 0x28},       // the standard missing value
    };
}

// Compares the windows of the arena (ascending, disjoint) with `before`,
// which holds the earlier bytes at the same offsets. Runs of bytes between
// allowed offsets are compared as a whole and only scanned when they differ.
std::string TestHost::changed_in(const std::uint8_t* before, const std::vector<Window>& windows,
                                 const std::vector<std::size_t>& allowed) const {
    const auto* now = reinterpret_cast<const std::uint8_t*>(arena_);
    std::vector<std::size_t> skip(allowed);
    std::sort(skip.begin(), skip.end());
    MemoryChanges changes;
    auto scan = [&](std::size_t begin, std::size_t end) {
        if (begin >= end || std::memcmp(now + begin, before + begin, end - begin) == 0) return;
        for (std::size_t i = begin; i < end; ++i)
            if (now[i] != before[i]) changes.add(static_cast<std::uint32_t>(i), before[i], now[i]);
    };
    for (const Window& w : windows) {
        std::size_t pos = w.begin;
        // Cuts the window at each allowed offset: for 0 to 100 with 10 and 20 allowed, the runs
        // are 0-10, 11-20 and 21-100, each without its end. The offsets must be sorted for this; a
        // duplicate falls below `pos` and is passed over.
        for (std::size_t a : skip) {
            if (a < pos || a >= w.end) continue;
            scan(pos, a);
            pos = a + 1;
        }
        scan(pos, w.end);
    }
    return changes.count ? changes_text(changes, "host memory changed at arena offset 0x", ", 0x", 0) : "";
}

// Lays out the operands, makes the call and records what changed, without building any text. The
// stage is moved along on the way, since allocate() acts on it. Below the call page nothing is
// compared here; call() does that.
void TestHost::call_raw(const Operands& op, const FunctionTable* table, CallRecord& r, bool full_check) {
    // The argument block and the operands.
    CallLog& log = *log_;
    log.stage = LAYING_OUT;
    put_bits(FIRST_OPERAND, op.x);
    put_bits(SECOND_OPERAND, op.y);
    std::memcpy(arena_ + BLOCK + Layout::block_arg_count, &op.arg_count, 4);
    put_address(BLOCK + Layout::block_first_arg, arena_ + FIRST_OPERAND);
    // With y_unreadable the block points at the protected page, although y itself is still stored
    // in its usual place.
    put_address(BLOCK + Layout::block_second_arg, op.y_unreadable ? unreadable_ : arena_ + SECOND_OPERAND);
    std::byte* flags = arena_ + BLOCK + Layout::block_flags;
    *flags = static_cast<std::byte>(op.flags);
    // A function that writes no result leaves this value, instead of the previous call's result
    // passing for a new one.
    put_bits(RESULT, RESULT_PREFILL);
    *in_service_byte() = op.in_service;

    // The call page as it is now: all of it, or the block, operands, result
    // and in-service byte with their surroundings.
    const std::size_t end = full_check ? BYTES : IN_SERVICE + 0x40;
    // Large enough for the full check; the short one fills and compares only the part up to `end`.
    // It is taken after the operands are written, so that they do not count as changes.
    std::uint8_t before[BYTES - CALL_PAGE];
    std::memcpy(before, arena_ + CALL_PAGE, end - CALL_PAGE);

    // The log is reused between calls, so the counts start from zero here; the kept size and kind
    // mean something only when allocations is not 0.
    log.services.count = 0;
    log.services.in_service = in_service_byte();
    log.services.clear_in_service = op.clear_in_service;
    log.allocations = 0;
    use_service_log(&log.services);

    const void* function = slot_address(op.slot, table);
    const FpSettings settings{op.cw, op.fp_control};
    // A block slot gets the address of the argument block, any other slot gets x by value. For the
    // latter y, the argument count and the flags are laid out but not passed.
    GuardedCall c = is_block_slot(op.slot) ? block_call(function, arena_ + BLOCK, arena_ + RESULT, settings)
                                           : value_call(function, op.x, arena_ + RESULT, settings);
    use_call_stack(c);
    // Set just around the call: while it holds, allocate() refuses and counts each request.
    log.stage = IN_CALL;
    kav_guarded_call(&c);
    log.stage = CHECKING;

    r.shim = c;
    std::memcpy(&r.result, arena_ + RESULT, 8);
    r.flags = static_cast<std::uint8_t>(*flags);
    r.in_service = *in_service_byte();
    r.services = log.services.count;
    r.allocations = log.allocations;
    r.allocation_size = log.allocation_size;
    r.allocation_kind = log.allocation_kind;
    // The call may write its result, bit 0 of the flags byte and the
    // in-service byte; in the call page nothing else.
    // Each run between those bytes is compared whole, and scanned only when
    // it differs.
    r.arena.count = 0;
    const auto* now = reinterpret_cast<const std::uint8_t*>(arena_);
    const std::size_t flags_at = BLOCK + Layout::block_flags;
    // The runs below need this order: otherwise one could end before it begins, and the unsigned
    // length would wrap around.
    static_assert(CALL_PAGE <= BLOCK && BLOCK + Layout::block_flags < RESULT && RESULT + 8 <= IN_SERVICE);
    const std::size_t runs[][2] = {
        {CALL_PAGE, flags_at}, {flags_at + 1, RESULT}, {RESULT + 8, IN_SERVICE}, {IN_SERVICE + 1, end}};
    for (const auto& run : runs) {
        // `before` starts at CALL_PAGE, so arena offsets are shifted down by that much.
        const std::uint8_t* was = before + (run[0] - CALL_PAGE);
        if (std::memcmp(was, now + run[0], run[1] - run[0]) == 0) continue;
        for (std::size_t i = run[0]; i < run[1]; ++i)
            if (now[i] != before[i - CALL_PAGE]) r.arena.add(static_cast<std::uint32_t>(i), before[i - CALL_PAGE], now[i]);
    }
    caller_stack_changes(c, r.caller_stack);
    log.stage = NO_CALL;
}

// Makes one numeric call and returns its full report, adding to call_raw() a comparison of the
// memory below the call page.
Outcome TestHost::call(const Operands& op, const FunctionTable* table) {
    // Below the call page, which call_raw compares itself.
    const std::vector<Window> windows = checked_windows();
    // Sized up to the call page so that arena offsets index it directly; only the bytes inside the
    // windows are filled in and later compared.
    before_.resize(CALL_PAGE);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(arena_);
    for (const Window& w : windows) std::memcpy(before_.data() + w.begin, bytes + w.begin, w.end - w.begin);

    CallRecord record;
    // The earlier label is put back after the call, not null, so a call made under another label
    // keeps it.
    const char* outer = running_module_code;
    running_module_code = NUMERIC_FUNCTION;
    call_raw(op, table, record, full_memory_check_);
    running_module_code = outer;

    Outcome out = describe_call(record, op);
    const ServiceLog& log = log_->services;
    // Only the first KEPT events were stored; service_count still gives the full number.
    for (std::uint32_t i = 0; i < log.count && i < ServiceLog::KEPT; ++i) out.services.push_back(log.events[i]);
    // Changes below the call page go in front of those describe_call() found.
    if (std::string stray = changed_in(before_.data(), windows, {}); !stray.empty())
        out.memory_fault = stray + (out.memory_fault.empty() ? "" : "; " + out.memory_fault);
    return out;
}

}  // namespace kav::host
