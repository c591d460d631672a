/* void kav_guarded_call(GuardedCall* call): see host/guarded_call.h. */
#define SENTINEL_ESI 0x5EA1ED01
#define SENTINEL_EDI 0x5EA1ED02

    .text
    .globl kav_guarded_call
    .type kav_guarded_call, @function
kav_guarded_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %ebx
    /* The call's own stack, when it has one: the words go below its top. */
    movl 44(%ebx), %eax
    testl %eax, %eax
    jz 1f
    movl %eax, %esp
1:  movl 20(%ebx), %ecx
4:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl 4(%ebx, %ecx, 4)
    jmp 4b
2:  fldcw 24(%ebx)
    fnclex
    movl %esp, 36(%ebx)
    movl $SENTINEL_ESI, %esi
    movl $SENTINEL_EDI, %edi
    call *0(%ebx)
    movl %eax, 32(%ebx)
    fnstsw 26(%ebx)
    fnstcw 28(%ebx)
    movl %esp, %eax
    subl 36(%ebx), %eax
    movl %eax, 36(%ebx)
    xorl %ecx, %ecx
    cmpl $SENTINEL_ESI, %esi
    jne 3f
    cmpl $SENTINEL_EDI, %edi
    jne 3f
    incl %ecx
3:  movl %ecx, 40(%ebx)
    /* Back on our own stack before anything is stored on it. */
    leal -40(%ebp), %esp
    fnstenv (%esp)
    movw 8(%esp), %ax
    movw %ax, 30(%ebx)
    /* Empty what the call left on the x87 stack (its tag word is kept
       above) and clear its flags, so that it is not found again after
       the next call; the word it left stays in force. */
    fninit
    fldcw 28(%ebx)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .section .note.GNU-stack, "", @progbits
