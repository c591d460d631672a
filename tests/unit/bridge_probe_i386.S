/* A service routine that records what the bridge hands it: ECX, EAX, EDX,
 * the stack pointer, the return address and the first five argument words.
 * Returns 0x1234. */
    .bss
    .globl kav_bridge_probe_record
    .p2align 2
kav_bridge_probe_record:
    .zero 40

    .text
    .globl kav_bridge_probe
    .type kav_bridge_probe, @function
kav_bridge_probe:
    movl %ecx, kav_bridge_probe_record
    movl %eax, kav_bridge_probe_record + 4
    movl %edx, kav_bridge_probe_record + 8
    movl %esp, kav_bridge_probe_record + 12
    movl (%esp), %eax
    movl %eax, kav_bridge_probe_record + 16
    movl 4(%esp), %eax
    movl %eax, kav_bridge_probe_record + 20
    movl 8(%esp), %eax
    movl %eax, kav_bridge_probe_record + 24
    movl 12(%esp), %eax
    movl %eax, kav_bridge_probe_record + 28
    movl 16(%esp), %eax
    movl %eax, kav_bridge_probe_record + 32
    movl 20(%esp), %eax
    movl %eax, kav_bridge_probe_record + 36
    movl $0x1234, %eax
    ret

    .section .note.GNU-stack, "", @progbits
