// The names of system calls, for messages that name one a module made
// ("system call 5 (open)"): made at build time from the kernel headers
// (syscall_names.cmake), for the three architectures a driver's worker or an
// emulator may make them in.
#pragma once

#include <cstdint>

namespace kav::host {

// The audit architectures of <linux/audit.h> (seccomp_data.arch).
inline constexpr std::uint32_t AUDIT_ARCH_I386_VALUE = 0x40000003;
inline constexpr std::uint32_t AUDIT_ARCH_X86_64_VALUE = 0xC000003E;
inline constexpr std::uint32_t AUDIT_ARCH_AARCH64_VALUE = 0xC00000B7;

// The name of system call `number` of `arch`, or null when it has none here.
const char* syscall_name(std::uint32_t arch, int number);

}  // namespace kav::host
