/* Entries of the test host's services on the 32-bit host. Each saves the
 * registers that the module's bridge hands over (ECX = service number,
 * EAX = 0, EDX = service vector) and jumps to the service's routine, which
 * finds the caller's arguments where the caller put them. */
    .bss
    .globl kav_service_registers
    .p2align 2
kav_service_registers:
    .zero 12

    .text
    .macro SERVICE_ENTRY name, target
    .globl \name
    .type \name, @function
\name:
    movl %ecx, kav_service_registers
    movl %eax, kav_service_registers + 4
    movl %edx, kav_service_registers + 8
    jmp \target
    .endm

    SERVICE_ENTRY kav_service_entry_281, kav_pack_service
    SERVICE_ENTRY kav_service_entry_318, kav_unpack_service
    SERVICE_ENTRY kav_service_entry_other, kav_other_service

    .section .note.GNU-stack, "", @progbits
