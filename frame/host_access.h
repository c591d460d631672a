// Reading the host's records at their fixed offsets.
//
// Everything goes through byte copies, so no field is ever loaded through
// the floating-point unit and no alignment is assumed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/host_layout.h"
#include "frame/module_state.h"

namespace kav {

using Layout = NativeHostLayout;

template <class T>
inline T host_read(const std::byte* record, std::size_t offset) {
    T value;
    __builtin_memcpy(&value, record + offset, sizeof value);
    return value;
}

inline const std::byte* host_address(const std::byte* record, std::size_t offset) {
    return host_read<const std::byte*>(record, offset);
}

inline const std::byte* current_context() { return kav_module_state.host_context; }

}  // namespace kav
