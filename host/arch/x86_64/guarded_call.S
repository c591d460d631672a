/* void kav_guarded_call(GuardedCall* call): see host/guarded_call.h.
 *
 * Nothing the call leaves in a register is trusted before it is stored: the
 * scratch record is found by its address in kav_call_scratch, and the shim's
 * own stack pointer comes from there. */

/* GuardedCall (host/arch/x86_64/processor.h) */
#define G_FUNCTION 0
#define G_INT_ARGS 8
#define G_FP_ARG 24
#define G_CW_BEFORE 32
#define G_SW_AFTER 34
#define G_CW_AFTER 36
#define G_TAG_AFTER 38
#define G_STATUS 40
#define G_STACK_DELTA 44
#define G_LOST 48
#define G_MXCSR_BEFORE 52
#define G_MXCSR_AFTER 56
#define G_SW_BEFORE 60
#define G_RETURNED 64
#define G_STACK_TOP 72
#define G_EFLAGS_AFTER 80

/* CallScratch (host/guarded_call.h) */
#define S_CALL 0
#define S_OWN_SP 8
#define S_ENTRY_SP 16
#define S_MXCSR 24
#define S_RAX 32
#define S_RBX 40
#define S_RBP 48
#define S_R12 56
#define S_R13 64
#define S_R14 72
#define S_R15 80
#define S_RSP 88

/* The known value of callee-saved register n (rbx 0, rbp 1, r12 2, ...). */
#define SENTINEL 0x5EA1ED0100000000

    .text
    .globl kav_guarded_call
    .type kav_guarded_call, @function
kav_guarded_call:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $40, %rsp
    movq %rdi, %rbx
    movq kav_call_scratch(%rip), %rax
    movq %rbx, S_CALL(%rax)
    stmxcsr S_MXCSR(%rax)         /* the caller's MXCSR, put back at the end */
    movq %rsp, S_OWN_SP(%rax)
    movq G_FP_ARG(%rbx), %xmm0
    movq G_INT_ARGS(%rbx), %rdi
    movq G_INT_ARGS+8(%rbx), %rsi
    ldmxcsr G_MXCSR_BEFORE(%rbx)
    fldcw G_CW_BEFORE(%rbx)
    fnclex
    fnstsw G_SW_BEFORE(%rbx)
    /* The call's own stack, when it has one. */
    movq G_STACK_TOP(%rbx), %rcx
    testq %rcx, %rcx
    jz 2f
    movq %rcx, %rsp
2:  movq %rsp, S_ENTRY_SP(%rax)
    movq G_FUNCTION(%rbx), %rax
    movabsq $SENTINEL, %rbx
    leaq 1(%rbx), %rbp
    leaq 2(%rbx), %r12
    leaq 3(%rbx), %r13
    leaq 4(%rbx), %r14
    leaq 5(%rbx), %r15
    call *%rax
    movq kav_call_scratch(%rip), %rcx
    movq %rax, S_RAX(%rcx)
    movq %rbx, S_RBX(%rcx)
    movq %rbp, S_RBP(%rcx)
    movq %r12, S_R12(%rcx)
    movq %r13, S_R13(%rcx)
    movq %r14, S_R14(%rcx)
    movq %r15, S_R15(%rcx)
    movq %rsp, S_RSP(%rcx)
    /* Back on our own stack before anything is stored on it; the flags as
     * the call left them (a move changes none). */
    movq S_OWN_SP(%rcx), %rsp
    pushfq
    popq %rax
    cld
    movq S_CALL(%rcx), %rbx
    movq %rax, G_EFLAGS_AFTER(%rbx)
    movq S_RAX(%rcx), %rax
    movl %eax, G_STATUS(%rbx)
    movq %rax, G_RETURNED(%rbx)
    movq S_RSP(%rcx), %rax
    subq S_ENTRY_SP(%rcx), %rax
    movl %eax, G_STACK_DELTA(%rbx)
    /* Which callee-saved registers came back changed: bit n for register n. */
    xorl %edx, %edx
    movabsq $SENTINEL, %r8
    xorl %r9d, %r9d
3:  leaq (%r8, %r9), %rax
    cmpq S_RBX(%rcx, %r9, 8), %rax
    je 4f
    btsl %r9d, %edx
4:  incl %r9d
    cmpl $6, %r9d
    jne 3b
    movl %edx, G_LOST(%rbx)
    fnstsw G_SW_AFTER(%rbx)
    fnstcw G_CW_AFTER(%rbx)
    stmxcsr G_MXCSR_AFTER(%rbx)
    fnstenv (%rsp)
    movw 8(%rsp), %ax
    movw %ax, G_TAG_AFTER(%rbx)
    /* Empty what the call left on the x87 stack (its tag word is kept
       above) and clear its flags, so that it is not found again after
       the next call; the word it left stays in force. */
    fninit
    fldcw G_CW_AFTER(%rbx)
    ldmxcsr S_MXCSR(%rcx)
    addq $40, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret

    .section .note.GNU-stack, "", @progbits
