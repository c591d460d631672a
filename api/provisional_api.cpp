// PROVISIONAL implementation of the public C API: it binds the module's own
// host face to a private in-process host and calls the function table. It
// gives the module's exact results, so bindings and their tests can be built
// against it; the real library face replaces it.
#include <kavwumod/kavwumod.h>

#include <cstring>

#include "frame/entry.h"
#include "frame/function_table.h"
#include "frame/host_layout.h"
#include "frame/image_info.h"
#include "host/stored_form.h"

namespace {

using Layout = kav::NativeHostLayout;

// An in-memory host: fixed blocks of bytes that the constructor joins by storing the address of
// one inside another. Because those stored addresses point into the object itself, a copy or a
// move would leave them aimed at the old one; table() therefore keeps a single static instance.
struct PrivateHost {
    alignas(16) unsigned char context[1024] = {};
    alignas(16) unsigned char constants[1024] = {};
    alignas(16) unsigned char allocator[64] = {};
    alignas(16) unsigned char environment[2048] = {};
    alignas(16) unsigned char vector[8 * 400] = {};
    void* vector_word = nullptr;
    unsigned char in_service = 0;
    std::uint32_t division_flaw = 0, env_word = 0;
    kav::FunctionTable table_storage{};
    const kav::FunctionTable* table = nullptr;

    // self has to be the address of the allocator block, since the host is found by subtracting
    // that member's offset. The two numbers of the request are ignored, and each call hands out
    // the same table_storage, so two allocations would share memory.
    static void* allocate(void* self, std::uint32_t, std::uint32_t) {
        auto* host = reinterpret_cast<PrivateHost*>(static_cast<unsigned char*>(self) - offsetof(PrivateHost, allocator));
        return &host->table_storage;
    }
    // A length outside 1 to 8 leaves the buffer untouched, yet the service still reports 0.
    static std::int32_t pack(std::uintptr_t, std::uintptr_t, double x, void* buffer, std::int32_t n) {
        std::uint64_t bits;
        std::memcpy(&bits, &x, 8);
        if (n >= 1 && n <= 8) kav::host::pack_stored(bits, static_cast<std::uint8_t*>(buffer), n);
        return 0;
    }
    // The inverse of pack, with the same range: for any other length *result keeps what it held,
    // and the return is 0 all the same.
    static std::int32_t unpack(std::uintptr_t, std::uintptr_t, void* buffer, std::int32_t n, double* result) {
        if (n >= 1 && n <= 8) {
            std::uint64_t bits = kav::host::unpack_stored(static_cast<std::uint8_t*>(buffer), n);
            std::memcpy(result, &bits, 8);
        }
        return 0;
    }
    // Copies bytes, so the offset needs no alignment. The type of value sets how many are written;
    // an array argument decays, so its address is stored and not its contents.
    template <class T>
    static void put(unsigned char* at, T value) { std::memcpy(at, &value, sizeof value); }

    // All the blocks are filled before mcn_main receives the context, and the table is built last.
    // The services are reached through two steps: the context holds the address of vector_word,
    // which in turn holds the address of vector.
    PrivateHost() {
        vector_word = vector;
        put(context + Layout::context_services, &vector_word);
        put(context + Layout::context_in_service, &in_service);
        put(context + Layout::context_constants, constants);
        put(context + Layout::context_allocator, allocator);
        put(context + Layout::context_environment, environment);
        put(constants + Layout::constants_missing_value, KAV_QUIET_NAN_BITS);
        put(allocator + Layout::allocator_allocate, &PrivateHost::allocate);
        put(environment + Layout::environment_division_flaw, &division_flaw);
        put(environment + Layout::environment_env_word, &env_word);
        put(vector + Layout::service_slot(kav::SVC_PACK_NUMERIC), &PrivateHost::pack);
        put(vector + Layout::service_slot(kav::SVC_UNPACK_NUMERIC), &PrivateHost::unpack);
        const kav::ImageInfo* info = mcn_main(context, 0);
        table = info->descriptors->entries[0]->builder();
    }
};

// The host is built at the first call and reused afterwards. value_call and block_call save the
// environment before they come here, so that first construction also runs under the control word
// they set.
const kav::FunctionTable& table() {
    static PrivateHost host;
    return *host.table;
}

// The caller's floating-point environment, kept across one call.
struct SavedEnvironment {
#if defined(__x86_64__)
    // 28 bytes is the size of the x87 environment image that fnstenv writes outside 16-bit mode.
    // It holds the control, status and tag words but not the register contents.
    unsigned char x87[28];
    std::uint32_t mxcsr;
    SavedEnvironment() {
        asm volatile("fnstenv %0\n\tstmxcsr %1" : "=m"(x87), "=m"(mxcsr));
        std::uint16_t word = 0x037F;  // all masked, 64-bit precision, to nearest
        asm volatile("fldcw %0" ::"m"(word));
    }
    // Reloading both images also discards the exception flags raised during the call, so the
    // caller sees its own flags again.
    ~SavedEnvironment() { asm volatile("fldenv %0\n\tldmxcsr %1" ::"m"(x87), "m"(mxcsr)); }
#endif
};

using ValueFn = std::int32_t (*)(double, double*);
using BlockFn = std::int32_t (*)(void*, double*);

// env lives until the slot's status has been obtained, so the caller's environment is back before
// this returns.
std::int32_t value_call(unsigned slot, double x, double* result) {
    SavedEnvironment env;
    return reinterpret_cast<ValueFn>(table().slots[slot])(x, result);
}

// Calls a slot that takes its operands through an argument block: the count and the addresses of x
// and y, which stay valid because the parameters outlive the call. Both addresses are filled in
// even when count is 1.
std::int32_t block_call(unsigned slot, std::int32_t count, double x, double y, double* result) {
    SavedEnvironment env;
    alignas(16) unsigned char block[64] = {};
    const double* px = &x;
    const double* py = &y;
    std::memcpy(block + Layout::block_arg_count, &count, 4);
    std::memcpy(block + Layout::block_first_arg, &px, sizeof px);
    std::memcpy(block + Layout::block_second_arg, &py, sizeof py);
    return reinterpret_cast<BlockFn>(table().slots[slot])(block, result);
}

std::uint64_t missing_of(const kav_options* o) { return o ? o->missing_bits : KAV_QUIET_NAN_BITS; }

// Each item is computed into r before result[i] is written, so result may be the same array as an
// operand. With n = 3 and a failure at i = 1, result[1] gets the missing bits, the other two their
// values, and 1 is returned.
template <class F>
size_t column(size_t n, double* result, std::int32_t* status, const kav_options* options, F f) {
    size_t failed = 0;
    const std::uint64_t missing = missing_of(options);
    for (size_t i = 0; i < n; ++i) {
        double r;
        std::int32_t s = f(i, &r);
        if (s != KAV_OK) {
            ++failed;
            // Copied as bits so that the caller's chosen NaN payload is kept exactly.
            std::memcpy(&r, &missing, 8);
        }
        result[i] = r;
        if (status) status[i] = s;
    }
    return failed;
}

}  // namespace

extern "C" {

const char* kav_status_name(int32_t status) {
    switch (status) {
        case KAV_OK: return "ok";
        case KAV_MISSING_OPERAND: return "missing operand";
        case KAV_INVALID_ARGUMENT: return "invalid argument";
        default: return "unknown status";
    }
}

const char* kav_version(void) { return "1.0.0"; }

// The single form returns the slot's own status and leaves *result as the slot wrote it; the
// column form replaces failed results by the options' missing bits. Each item goes through
// value_call, so the environment is saved and restored once per item.
#define KAV_VALUE_FUNCTION(name, slot)                                                                     \
    int32_t kav_##name(double x, double* result) { return value_call(slot, x, result); }                  \
    size_t kav_##name##_n(size_t n, const double* x, double* result, int32_t* status, const kav_options* o) { \
        return column(n, result, status, o, [&](size_t i, double* r) { return value_call(slot, x[i], r); });  \
    }
KAV_VALUE_FUNCTION(abs, kav::SLOT_ABS)
KAV_VALUE_FUNCTION(sign, kav::SLOT_SIGN)
KAV_VALUE_FUNCTION(sqrt, kav::SLOT_SQRT)
KAV_VALUE_FUNCTION(recip, kav::SLOT_RECIP)
KAV_VALUE_FUNCTION(ceil, kav::SLOT_CEIL)
KAV_VALUE_FUNCTION(floor, kav::SLOT_FLOOR)
KAV_VALUE_FUNCTION(snap, kav::SLOT_SNAP)
KAV_VALUE_FUNCTION(int, kav::SLOT_INT)

int32_t kav_round1(double x, double* result) { return block_call(kav::SLOT_ROUND, 1, x, 1.0, result); }
// Count 1 tells the shared rounding slot that there is no unit; the 1.0 just fills the second
// operand's place.
size_t kav_round1_n(size_t n, const double* x, double* result, int32_t* status, const kav_options* o) {
    return column(n, result, status, o, [&](size_t i, double* r) { return block_call(kav::SLOT_ROUND, 1, x[i], 1.0, r); });
}

// Two column forms: _n takes y[i] beside x[i], while _ns applies one y to the whole column.
#define KAV_PAIR_FUNCTION(name, slot)                                                                                \
    int32_t kav_##name(double x, double y, double* result) { return block_call(slot, 2, x, y, result); }            \
    size_t kav_##name##_n(size_t n, const double* x, const double* y, double* result, int32_t* status,              \
                          const kav_options* o) {                                                                   \
        return column(n, result, status, o, [&](size_t i, double* r) { return block_call(slot, 2, x[i], y[i], r); }); \
    }                                                                                                               \
    size_t kav_##name##_ns(size_t n, const double* x, double y, double* result, int32_t* status,                    \
                           const kav_options* o) {                                                                  \
        return column(n, result, status, o, [&](size_t i, double* r) { return block_call(slot, 2, x[i], y, r); });    \
    }
KAV_PAIR_FUNCTION(mod, kav::SLOT_MOD)
KAV_PAIR_FUNCTION(round, kav::SLOT_ROUND)
KAV_PAIR_FUNCTION(trunc_len, kav::SLOT_TRUNC_LEN)

}  // extern "C"
