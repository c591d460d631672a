// The module's global words.
//
// They hold zeros and a null context when the library is loaded; only
// mcn_main (and load_host_environment, which it runs) writes them. Every
// other routine follows host_context anew at each use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/abi.h"

namespace kav {

struct ModuleState {
    const std::byte* host_context;  // the host's HostContext, or null before mcn_main
    std::uint32_t host_word;        // second argument of mcn_main; unused
    std::uint32_t division_flaw;    // copied from the host environment; changes no result
    std::uint32_t env_word;         // copied from the host environment; unused
};

static_assert(offsetof(ModuleState, host_context) == KAV_STATE_HOST_CONTEXT);

}  // namespace kav

// C linkage: the assembly bridge reads it by name.
extern "C" kav::ModuleState kav_module_state;
