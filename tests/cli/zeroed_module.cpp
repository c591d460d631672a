// A native library whose mcn_main hands back zeroed image information: a
// host must refuse it at start, not follow its null addresses.
#include <cstdint>

namespace {
alignas(8) unsigned char zeroed[128];
}

extern "C" __attribute__((visibility("default"))) const void* mcn_main(const void*, std::uint32_t) { return zeroed; }
