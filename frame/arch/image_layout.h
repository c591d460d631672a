// The module's own blocks at the offsets the host reads them at, by
// processor: the 32-bit host's fixed offsets, and on x86-64 the layout of
// the native build's host (README: host records on 32 and 64 bits).
#pragma once

#include <cstddef>

#include "frame/image_info.h"

namespace kav {

#if defined(__i386__)
static_assert(sizeof(ImageInfo) == 96);
static_assert(offsetof(ImageInfo, magic) == 24 && offsetof(ImageInfo, major_version) == 28);
static_assert(offsetof(ImageInfo, version) == 32 && offsetof(ImageInfo, release) == 38);
static_assert(offsetof(ImageInfo, build_date) == 58 && offsetof(ImageInfo, descriptors) == 84);
static_assert(offsetof(ImageInfo, notice) == 88 && offsetof(ImageInfo, revision) == 92);
static_assert(sizeof(ModuleDescriptor) == 44);
static_assert(offsetof(ModuleDescriptor, name) == 12 && offsetof(ModuleDescriptor, builder) == 24);
static_assert(offsetof(ModuleDescriptor, host_word_6) == 40);
static_assert(sizeof(DescriptorList) == 8);
#elif defined(__x86_64__)
static_assert(sizeof(ImageInfo) == 112 && offsetof(ImageInfo, descriptors) == 88);
static_assert(offsetof(ImageInfo, notice) == 96 && offsetof(ImageInfo, revision) == 104);
static_assert(sizeof(ModuleDescriptor) == 48 && offsetof(ModuleDescriptor, builder) == 24);
#endif

}  // namespace kav
