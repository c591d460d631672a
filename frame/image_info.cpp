#include "frame/image_info.h"

#include <cstddef>

#include "frame/build_date.h"
#include "frame/function_table.h"
#include "frame/arch/image_layout.h"

#ifndef KAV_BUILD_EPOCH
#error "KAV_BUILD_EPOCH (cmake/build_epoch.cmake) is the build's to give"
#endif

namespace kav {

namespace {

template <std::size_t N, std::size_t M>
constexpr void put_text(char (&field)[N], const char (&text)[M]) {
    // M counts the terminating NUL, so a text that passes is still terminated in its field: "001"
    // takes all 4 bytes of revision, "8.00" 5 of the 6 in version.
    static_assert(M <= N, "text longer than its field");
    for (std::size_t i = 0; i < M; ++i) field[i] = text[i];  // the rest stays NUL
}

constexpr ImageInfo make_image_info() {
    ImageInfo info{};
    put_text(info.tag, IMAGE_INFO_TAG);
    info.magic = 0xB0BDEBED;
    info.major_version = 8;
    put_text(info.version, "8.00");
    put_text(info.release, "8.01.01M0P050800");
    put_text(info.build_date, format_build_date(KAV_BUILD_EPOCH).text);
    // The list and the notice are defined further down; the header's declarations suffice, since
    // only their addresses are needed here.
    info.descriptors = &descriptor_list;
    info.notice = notice_text;
    put_text(info.revision, "001");
    return info;
}

constexpr ModuleDescriptor make_descriptor() {
    ModuleDescriptor d{};
    d.host_half_low = 0;
    d.host_half_high = 0xFFFF;
    d.host_word_1 = 0x400;
    d.host_word_2 = 0x400;
    put_text(d.name, "kavwumod");
    d.builder = &build_function_table;
    d.host_word_3 = 1;
    d.host_word_4 = 9683;
    d.host_word_5 = 5492053;
    d.host_word_6 = 15;
    return d;
}

}  // namespace

// The extern declaration in the header gives this constexpr array external linkage; without it the
// name would be local to this translation unit.
constexpr char notice_text[] =
    " kavwumod numeric function module. Copyright (C) 2000 the kavwumod developers."
    " All rights reserved.";

constexpr ModuleDescriptor module_descriptor = make_descriptor();
constexpr DescriptorList descriptor_list = {{&module_descriptor, nullptr}};
constexpr ImageInfo image_info = make_image_info();

}  // namespace kav
