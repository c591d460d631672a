#include "frame/function_table.h"

#include <cstdint>

#include "frame/host_access.h"
#include "frame/face/forms.h"

namespace kav {

namespace {

using Allocate = void* (*)(const std::byte* allocator, std::uint32_t size, std::uint32_t kind);

}  // namespace

FunctionTable* build_function_table() {
    const std::byte* context = current_context();
    if (context == nullptr) return nullptr;
    const std::byte* allocator = host_address(context, Layout::context_allocator);
    auto allocate = host_read<Allocate>(allocator, Layout::allocator_allocate);
    auto* table = static_cast<FunctionTable*>(allocate(allocator, sizeof(FunctionTable), TABLE_ALLOCATION_KIND));
    if (table == nullptr) return nullptr;

    fill_slots(table->slots);
    return table;
}

}  // namespace kav
