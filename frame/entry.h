// The module's entry points.
#pragma once

#include <cstdint>

#include "frame/image_info.h"

#if defined(_WIN32)
#define KAV_EXPORT __declspec(dllexport)
#else
#define KAV_EXPORT __attribute__((visibility("default")))
#endif

// The one export. Binds the module to the host's context (replacing any
// earlier one, for every later call) and returns the image information.
extern "C" KAV_EXPORT const kav::ImageInfo* mcn_main(const void* host_context, std::uint32_t host_word);

namespace kav {

// Copies the two environment words out of the context that mcn_main bound.
void load_host_environment();

}  // namespace kav
