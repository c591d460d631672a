// A copy of the native module for kavhost's tests, built from the module's
// own sources, whose builder (wrapped at the link) puts two functions that
// make system calls into the table: in slot 1 (abs) a 32-bit call by
// int 0x80 from 64-bit code, in slot 10 (sqrt) an open. The worker's filter
// must stop both, whatever the architecture they are made in.
#include <cstdint>

#include "frame/function_table.h"

extern "C" kav::FunctionTable* __real__ZN3kav20build_function_tableEv();
extern "C" std::int32_t kav_crafted_int80(double, double*);
extern "C" std::int32_t kav_crafted_open(double, double*);

asm(R"(
    .text
    .globl kav_crafted_int80
    .hidden kav_crafted_int80
kav_crafted_int80:
    pushq %rbx
    movl $20, %eax
    int $0x80
    popq %rbx
    xorl %eax, %eax
    ret
    .globl kav_crafted_open
    .hidden kav_crafted_open
kav_crafted_open:
    leaq kav_crafted_root(%rip), %rdi
    xorl %esi, %esi
    movl $2, %eax
    syscall
    xorl %eax, %eax
    ret
kav_crafted_root:
    .asciz "/"
)");

extern "C" kav::FunctionTable* __wrap__ZN3kav20build_function_tableEv() {
    kav::FunctionTable* table = __real__ZN3kav20build_function_tableEv();
    if (table != nullptr) {
        table->slots[1] = kav::code(kav_crafted_int80);
        table->slots[10] = kav::code(kav_crafted_open);
    }
    return table;
}
