#include "frame/function_table.h"

#include <cstdint>

#include "frame/host_access.h"
#include "frame/face/num.h"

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
#define KAV_FILL_SLOT(slot_number, constant, name, form, fewest, most) slot[SLOT_##constant] = code(num_##name);
    KAV_FUNCTIONS(KAV_FILL_SLOT)
#undef KAV_FILL_SLOT
    return table;
}

}  // namespace kav
