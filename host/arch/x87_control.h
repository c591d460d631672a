// The x87 control word of the host's own code, for the two x86 hosts
// (i386 and x86-64 processor headers).
#pragma once

#include <cstdint>

namespace kav::host {

// The caller's own x87 control word, around calls that leave theirs in
// force (the shim leaves the called code's word, for a caller to read).
inline std::uint16_t own_x87_control() {
    std::uint16_t word;
    asm volatile("fnstcw %0" : "=m"(word));
    return word;
}
inline void restore_x87_control(std::uint16_t word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

// The direction flag in EFLAGS, which a callee must leave clear.
inline constexpr std::uint64_t EFLAGS_DIRECTION = 0x400;

}  // namespace kav::host
