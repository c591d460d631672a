#include "frame/function_table.h"

#include <cstdint>

#include "frame/host_access.h"
#include "numeric/functions.h"

namespace kav {

namespace {

template <class F>
CodeAddress code(F* function) {
    return reinterpret_cast<CodeAddress>(function);
}

using Allocate = void* (*)(const std::byte* allocator, std::uint32_t size, std::uint32_t kind);

}  // namespace

FunctionTable* build_function_table() {
    const std::byte* context = current_context();
    if (context == nullptr) return nullptr;
    const std::byte* allocator = host_address(context, Layout::context_allocator);
    auto allocate = host_read<Allocate>(allocator, Layout::allocator_allocate);
    auto* table = static_cast<FunctionTable*>(allocate(allocator, sizeof(FunctionTable), TABLE_ALLOCATION_KIND));
    if (table == nullptr) return nullptr;

    CodeAddress* slot = table->slots;
    slot[SLOT_ABS] = code(num_abs);
    slot[SLOT_CEIL] = code(num_ceil);
    slot[SLOT_FLOOR] = code(num_floor);
    slot[SLOT_SNAP] = code(num_snap);
    slot[SLOT_INT] = code(num_int);
    slot[SLOT_MOD] = code(num_mod);
    slot[SLOT_RECIP] = code(num_recip);
    slot[SLOT_ROUND] = code(num_round);
    slot[SLOT_SIGN] = code(num_sign);
    slot[SLOT_SQRT] = code(num_sqrt);
    slot[SLOT_TRUNC_LEN] = code(num_trunc_len);
    return table;
}

}  // namespace kav
