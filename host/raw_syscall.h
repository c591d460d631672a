// The few system calls a driver's worker makes once its memory is read-only:
// straight to the kernel, without the C library, which would write errno
// (thread-local, read-only by then) on a failure.
#pragma once

#include <sys/syscall.h>

#include <cstddef>

namespace kav::host::raw {

inline long syscall3(long number, long a, long b, long c) {
    long result;
#if defined(__i386__)
    asm volatile("int $0x80" : "=a"(result) : "0"(number), "b"(a), "c"(b), "d"(c) : "memory");
#elif defined(__x86_64__)
    asm volatile("syscall" : "=a"(result) : "0"(number), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
#elif defined(__aarch64__)
    register long x8 asm("x8") = number;
    register long x0 asm("x0") = a;
    register long x1 asm("x1") = b;
    register long x2 asm("x2") = c;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2) : "memory");
    result = x0;
#else
#error "no raw system calls for this processor"
#endif
    return result;
}

inline long read(int fd, void* data, std::size_t size) {
    return syscall3(SYS_read, fd, reinterpret_cast<long>(data), static_cast<long>(size));
}
inline long write(int fd, const void* data, std::size_t size) {
    return syscall3(SYS_write, fd, reinterpret_cast<long>(data), static_cast<long>(size));
}
[[noreturn]] inline void exit(int status) {
    for (;;) syscall3(SYS_exit_group, status, 0, 0);
}

}  // namespace kav::host::raw
