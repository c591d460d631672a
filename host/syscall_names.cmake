# Writes OUT, the system-call names of the three architectures a driver's
# messages may name (host/syscall_names.h), from the kernel headers of this
# machine: i386 and x86-64 from asm/unistd_32.h and unistd_64.h, aarch64 from
# asm-generic/unistd.h. A header that is missing leaves its table empty (the
# messages then give the number alone).
#   cmake -DOUT=FILE -DINCLUDE=DIR -P syscall_names.cmake
set(tables "")
foreach(pair "I386;${INCLUDE}/x86_64-linux-gnu/asm/unistd_32.h" "X86_64;${INCLUDE}/x86_64-linux-gnu/asm/unistd_64.h"
             "AARCH64;${INCLUDE}/asm-generic/unistd.h")
    list(GET pair 0 arch)
    list(GET pair 1 header)
    set(entries "")
    if(EXISTS ${header})
        file(STRINGS ${header} lines REGEX "^#define __NR(3264)?_[a-z0-9_]+ [0-9]+$")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^#define __NR(3264)?_([a-z0-9_]+) ([0-9]+)$" "\\2;\\3" parts "${line}")
            list(GET parts 0 name)
            list(GET parts 1 number)
            if(NOT name MATCHES "^(syscalls|arch_specific_syscall)$")
                string(APPEND entries "    {${number}, \"${name}\"},\n")
            endif()
        endforeach()
    endif()
    string(APPEND tables "const SyscallName ${arch}_NAMES[] = {\n${entries}    {-1, nullptr},\n};\n\n")
endforeach()
file(WRITE ${OUT}.new "// Made by host/syscall_names.cmake from this machine's kernel headers.
#include \"host/syscall_names.h\"

namespace kav::host {

namespace {

struct SyscallName {
    int number;
    const char* name;
};

${tables}const char* find(const SyscallName* table, int number) {
    for (; table->name != nullptr; ++table)
        if (table->number == number) return table->name;
    return nullptr;
}

}  // namespace

const char* syscall_name(std::uint32_t arch, int number) {
    switch (arch) {
    case AUDIT_ARCH_I386_VALUE: return find(I386_NAMES, number);
    case AUDIT_ARCH_X86_64_VALUE: return find(X86_64_NAMES, number);
    case AUDIT_ARCH_AARCH64_VALUE: return find(AARCH64_NAMES, number);
    default: return nullptr;
    }
}

}  // namespace kav::host
")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
