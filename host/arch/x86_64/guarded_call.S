/* void kav_guarded_call(GuardedCall* call): see host/guarded_call.h. */
    .text
    .globl kav_guarded_call
    .type kav_guarded_call, @function
kav_guarded_call:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    subq $40, %rsp
    movq %rdi, %rbx
    stmxcsr 32(%rsp)              /* the caller's MXCSR, put back at the end */
    movq 24(%rbx), %xmm0
    movq 8(%rbx), %rdi
    movq 16(%rbx), %rsi
    ldmxcsr 52(%rbx)
    fldcw 32(%rbx)
    fnclex
    /* The call's own stack, when it has one. */
    movq 72(%rbx), %rax
    testq %rax, %rax
    jz 2f
    movq %rax, %rsp
2:  movq %rsp, %r13
    movabsq $0x5EA1ED015EA1ED02, %r12
    call *(%rbx)
    movl %eax, 40(%rbx)
    movq %rax, 64(%rbx)
    fnstsw 34(%rbx)
    fnstcw 36(%rbx)
    stmxcsr 56(%rbx)
    movq %rsp, %rax
    subq %r13, %rax
    movl %eax, 44(%rbx)
    xorl %ecx, %ecx
    movabsq $0x5EA1ED015EA1ED02, %rax
    cmpq %rax, %r12
    jne 1f
    incl %ecx
1:  movl %ecx, 48(%rbx)
    /* Back on our own stack before anything is stored on it. */
    leaq -64(%rbp), %rsp
    fnstenv (%rsp)
    movw 8(%rsp), %ax
    movw %ax, 38(%rbx)
    /* Empty what the call left on the x87 stack (its tag word is kept
       above) and clear its flags, so that it is not found again after
       the next call; the word it left stays in force. */
    fninit
    fldcw 36(%rbx)
    ldmxcsr 32(%rsp)
    leaq -24(%rbp), %rsp
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret

    .section .note.GNU-stack, "", @progbits
