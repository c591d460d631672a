/*
 * Binding keeps the host's context and word in kav_module_state, then follows that context to its
 * environment for two more words stored beside them.
 */
#include "frame/entry.h"

#include "frame/host_access.h"

namespace kav {

void load_host_environment() {
    const std::byte* environment = host_address(current_context(), Layout::context_environment);
    // The environment holds pointers to the two words, not the words themselves, hence the reads
    // at offset 0 below.
    const std::byte* flaw = host_address(environment, Layout::environment_division_flaw);
    const std::byte* word = host_address(environment, Layout::environment_env_word);
    kav_module_state.division_flaw = host_read<std::uint32_t>(flaw, 0);
    kav_module_state.env_word = host_read<std::uint32_t>(word, 0);
}

}  // namespace kav

const kav::ImageInfo* mcn_main(const void* host_context, std::uint32_t host_word) {
    kav_module_state.host_context = static_cast<const std::byte*>(host_context);
    kav_module_state.host_word = host_word;
    // Must follow the host_context store, because the load starts from the bound context.
    kav::load_host_environment();
    return &kav::image_info;
}

#if defined(_WIN32)
// The library's entry notification: success for every reason, nothing else.
extern "C" int __stdcall kav_library_entry(void*, std::uint32_t, void*) { return 1; }
#endif
