// The constant blocks through which the host finds and binds the module:
// ImageInfo -> DescriptorList -> ModuleDescriptor -> build_function_table.
//
// Their layouts below are those of the 32-bit host (4-byte addresses), which
// the static assertions in image_info.cpp pin down byte for byte. On a 64-bit
// platform the same structures take 8-byte addresses at their natural
// alignment.
#pragma once

#include <cstdint>

namespace kav {

struct FunctionTable;
using Builder = FunctionTable* (*)();

struct ModuleDescriptor {
    std::uint16_t host_half_low;   // 0
    std::uint16_t host_half_high;  // 0xFFFF
    std::uint32_t host_word_1;     // 0x400
    std::uint32_t host_word_2;     // 0x400
    char name[12];                 // "kavwumod"
    Builder builder;
    std::uint32_t host_word_3;  // 1
    std::uint32_t host_word_4;  // 9683
    std::uint32_t host_word_5;  // 5492053
    std::uint32_t host_word_6;  // 15
};

struct DescriptorList {
    const ModuleDescriptor* entries[2];  // the one descriptor, then null
};

struct ImageInfo {
    char tag[24];
    std::uint32_t magic;
    std::uint32_t major_version;
    char version[6];
    char release[20];
    char build_date[26];
    const DescriptorList* descriptors;
    const char* notice;
    char revision[4];
};

// The text ImageInfo.tag begins with, by which a host knows the block.
inline constexpr char IMAGE_INFO_TAG[] = "KAV_Image_Information=";

extern const ImageInfo image_info;
extern const DescriptorList descriptor_list;
extern const ModuleDescriptor module_descriptor;
extern const char notice_text[];

}  // namespace kav
