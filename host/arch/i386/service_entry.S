/* Entries of the test host's services on the 32-bit host. Each saves the
 * registers that the module's bridge hands over (ECX = service number,
 * EAX = 0, EDX = service vector) where kav_service_registers_at points
 * (host/services.cpp), and jumps to the service's routine, which finds the
 * caller's arguments where the caller put them. */
    .text
    .macro SERVICE_ENTRY name, target
    .globl \name
    .type \name, @function
\name:
    pushl %ebx
    movl kav_service_registers_at, %ebx
    movl %ecx, 0(%ebx)
    movl %eax, 4(%ebx)
    movl %edx, 8(%ebx)
    popl %ebx
    jmp \target
    .endm

    SERVICE_ENTRY kav_service_entry_281, kav_pack_service
    SERVICE_ENTRY kav_service_entry_318, kav_unpack_service
    SERVICE_ENTRY kav_service_entry_other, kav_other_service

    .section .note.GNU-stack, "", @progbits
