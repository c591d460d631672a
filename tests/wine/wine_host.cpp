/*
 * Lends the module a make-believe host in one static arena, then compares what each table function
 * returns and leaves behind with the case's expectation. Binding comes first: the arena is laid
 * out, the module's entry point yields the image information, and its builder fills a table inside
 * the arena. Each case then writes its operands into that arena, goes through the table slot it
 * names, and is judged on result bits, status, flags, x87 state and services entered. The host
 * routines report back through file-level counters, so runs must not overlap.
 */
#include "tests/wine/wine_host.h"

#include <cstdio>
#include <cstring>

#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "frame/image_info.h"
#include "host/call.h"
#include "host/host_arena.h"
#include "numeric/status.h"
#include "numeric/stored_form.h"
#include "host/test_host.h"
#include "numeric/arch/x87/control_words.h"

namespace kav::wine {

namespace {

static_assert(sizeof(void*) == 4, "the Wine test's host is a 32-bit program");

using host::DEFAULT_MISSING;
// What the builder asks the allocator for.
constexpr std::uint32_t TABLE_BYTES = 48;
// Exception flags that must be clear after a call; a flag outside this mask is tolerated.
constexpr std::uint16_t ESCAPED = SW_INVALID | SW_ZERO_DIVIDE | SW_OVERFLOW | SW_STACK_FAULT;

using namespace host::arena;

alignas(16) std::byte arena[BYTES];
// services_entered restarts for each call; the other two add up over a whole run_module.
unsigned services_entered = 0, stray_services = 0, allocations = 0;
// During the cases this points into the case's own string, so it is good only while the caller's
// vector lives; a run that completes leaves a literal here.
const char* in_progress = "(binding)";

// The host routines the module calls: cdecl, entered with whatever stack
// alignment the module leaves.
#define HOST_ROUTINE __attribute__((force_align_arg_pointer))

// Refused requests are counted too, so a second or wrongly sized request shows in the count
// checked after the build.
HOST_ROUTINE void* allocate(const void*, std::uint32_t size, std::uint32_t kind) {
    ++allocations;
    return size == TABLE_BYTES && kind == TABLE_ALLOCATION_KIND ? arena + TABLES : nullptr;
}

HOST_ROUTINE std::int32_t pack(std::uint64_t x, std::uint8_t* buffer, std::int32_t n) {
    ++services_entered;
    if (n >= 1 && n <= 8) pack_stored(x, buffer, n);
    return 0;
}

HOST_ROUTINE std::int32_t unpack(const std::uint8_t* buffer, std::int32_t n, std::uint64_t* result) {
    ++services_entered;
    if (n >= 1 && n <= 8) {
        const std::uint64_t bits = unpack_stored(buffer, n);
        std::memcpy(result, &bits, 8);
    }
    return 0;
}

// Under cdecl the caller removes the arguments, so this one routine can stand in any slot,
// whatever is passed to it.
HOST_ROUTINE std::int32_t other_service() {
    ++stray_services;
    return 0;
}

const void* service(unsigned slot) {
    return slot == SVC_PACK_NUMERIC     ? reinterpret_cast<const void*>(&pack)
           : slot == SVC_UNPACK_NUMERIC ? reinterpret_cast<const void*>(&unpack)
                                        : reinterpret_cast<const void*>(&other_service);
}

using ValueFunction = std::int32_t (*)(std::uint32_t low, std::uint32_t high, void* result);
using BlockFunction = std::int32_t (*)(void* block, void* result);

// One call under the host's control word, operands passed as raw words: no
// double of the case ever passes through this program's x87. What came of
// it as the drivers report it, the host services entered included.
__attribute__((noinline)) host::CallResult call(const void* function, const Call& c, const void* unreadable) {
    std::memcpy(arena + FIRST_OPERAND, &c.x, 8);
    std::memcpy(arena + SECOND_OPERAND, &c.y, 8);
    std::memcpy(arena + BLOCK + Layout::block_arg_count, &c.arg_count, 4);
    put_address(arena, BLOCK + Layout::block_first_arg, arena + FIRST_OPERAND);
    put_address(arena, BLOCK + Layout::block_second_arg, c.y_unreadable ? unreadable : arena + SECOND_OPERAND);
    arena[BLOCK + Layout::block_flags] = std::byte{c.flags};
    // A result the function never writes reads back as A5A5A5A5A5A5A5A5 instead of the previous
    // case's value.
    std::memset(arena + RESULT, 0xA5, 8);
    arena[IN_SERVICE] = std::byte{0};

    std::uint16_t own_word, host_word = CW_DEFAULT;
    host::CallResult out;
    services_entered = 0;
    asm volatile("fnstcw %0" : "=m"(own_word) : : "memory");
    // Flags are cleared before the word is loaded: a pending one that the new word unmasks would
    // trap at a later x87 instruction. It also means that flags read after the call were raised
    // during it.
    asm volatile("fnclex\n\tfldcw %0" : : "m"(host_word) : "memory");
    if (host::is_block_slot(c.slot))
        out.status = reinterpret_cast<BlockFunction>(function)(arena + BLOCK, arena + RESULT);
    else
        out.status = reinterpret_cast<ValueFunction>(function)(static_cast<std::uint32_t>(c.x),
                                                               static_cast<std::uint32_t>(c.x >> 32), arena + RESULT);
    // Both words are read before the next fnclex, which would wipe the flags being checked.
    asm volatile("fnstsw %0\n\tfnstcw %1" : "=m"(out.status_word), "=m"(out.control_word) : : "memory");
    asm volatile("fnclex\n\tfldcw %0" : : "m"(own_word) : "memory");
    std::memcpy(&out.result, arena + RESULT, 8);
    out.flags = std::to_integer<std::uint8_t>(arena[BLOCK + Layout::block_flags]);
    out.services = services_entered;
    return out;
}

int fail(const char* what, const char* detail) {
    std::printf("FAIL %s: %s\n", what, detail);
    return 1;
}

}  // namespace

const char* current_case() { return in_progress; }

int run_module(McnMain mcn_main, const std::vector<cases::Case>& cases, const void* unreadable, int& run) {
    // Bytes that lay_out does not set hold a pattern, not zeros or the remains of an earlier run.
    std::memset(arena, 0x5B, sizeof arena);
    lay_out(arena, reinterpret_cast<const void*>(&allocate), DEFAULT_MISSING, service);
    allocations = services_entered = stray_services = 0;
    in_progress = "mcn_main";
    const auto* info = static_cast<const ImageInfo*>(mcn_main(arena + CONTEXT, 0));
    if (info == nullptr) return fail("mcn_main", "returned null");
    if (std::memcmp(info->tag, IMAGE_INFO_TAG, sizeof IMAGE_INFO_TAG) != 0)
        return fail("mcn_main", "the image information does not begin with its tag");
    const Builder builder = info->descriptors->entries[0]->builder;
    in_progress = "the table builder";
    const FunctionTable* table = builder();
    if (reinterpret_cast<const std::byte*>(table) != arena + TABLES || allocations != 1)
        return fail("the table builder", "did not return the one table it was given");

    int failures = 0;
    for (const cases::Case& c : cases) {
        in_progress = c.where.c_str();
        const std::string label = c.label();
        const auto function = reinterpret_cast<const void*>(table->slots[c.call.slot]);
        const host::CallResult out = call(function, c.call, unreadable);
        const std::uint64_t expected = c.result_with(DEFAULT_MISSING);
        // A successful SLOT_TRUNC_LEN case must enter pack and unpack twice in total, and other
        // cases not at all.
        const unsigned services = c.call.slot == SLOT_TRUNC_LEN && c.status == RC_OK ? 2 : 0;
        char detail[256];
        std::snprintf(detail, sizeof detail,
                      "result %016llX (expected %016llX), status %lX (%lX), flags %02X (%02X), control word %04X "
                      "(%04X), status word %04X, services %u (%u)",
                      static_cast<unsigned long long>(out.result), static_cast<unsigned long long>(expected),
                      static_cast<unsigned long>(out.status), static_cast<unsigned long>(c.status), out.flags,
                      c.flags_after, out.control_word, CW_DEFAULT, out.status_word, out.services, services);
        // Results are compared as bits, so 0 and -0 differ and a NaN must match exactly.
        if (out.result != expected || out.status != c.status || out.flags != c.flags_after ||
            out.control_word != CW_DEFAULT || (out.status_word & ESCAPED) != 0 || out.services != services)
            failures += fail(label.c_str(), detail);
        // Failed cases count as run too, and the loop goes on after them.
        ++run;
    }
    if (stray_services != 0) failures += fail("host services", "a service other than pack and unpack was entered");
    in_progress = "(done)";
    return failures;
}

}  // namespace kav::wine
