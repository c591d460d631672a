/* void kav_guarded_call(GuardedCall* call): see host/guarded_call.h.
 *
 * Nothing the call leaves in a register is trusted before it is stored: the
 * data segment is loaded again from the stack segment, the scratch record is
 * found by its address in kav_call_scratch, and the shim's own stack pointer
 * comes from there. So a call that clobbers EBX, EBP or ESP, or loads DS, is
 * reported for what it did instead of faulting in the shim. */

/* GuardedCall (host/arch/i386/processor.h) */
#define G_FUNCTION 0
#define G_WORDS 4
#define G_WORD_COUNT 20
#define G_CW_BEFORE 24
#define G_SW_AFTER 26
#define G_CW_AFTER 28
#define G_TAG_AFTER 30
#define G_STATUS 32
#define G_STACK_DELTA 36
#define G_LOST 40
#define G_STACK_TOP 44
#define G_MXCSR_BEFORE 48
#define G_MXCSR_AFTER 52
#define G_SW_BEFORE 56
#define G_SEGMENTS 58
#define G_EFLAGS_AFTER 60

/* CallScratch (host/guarded_call.h) */
#define S_CALL 0
#define S_OWN_SP 4
#define S_ENTRY_SP 8
#define S_MXCSR 12
#define S_DS 16
#define S_ES 18
#define S_FS 20
#define S_GS 22
#define S_DS_AFTER 24
#define S_ES_AFTER 26
#define S_EAX 28
#define S_EBX 32
#define S_ESI 36
#define S_EDI 40
#define S_EBP 44
#define S_ESP 48

#define SENTINEL_EBX 0x5EA1ED00
#define SENTINEL_ESI 0x5EA1ED01
#define SENTINEL_EDI 0x5EA1ED02
#define SENTINEL_EBP 0x5EA1ED03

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
    movl kav_call_scratch, %edi
    movl %ebx, S_CALL(%edi)
    movw %ds, S_DS(%edi)
    movw %es, S_ES(%edi)
    movw %fs, S_FS(%edi)
    movw %gs, S_GS(%edi)
    stmxcsr S_MXCSR(%edi)
    movl %esp, S_OWN_SP(%edi)
    /* The call's own stack, when it has one: the words go below its top. */
    movl G_STACK_TOP(%ebx), %eax
    testl %eax, %eax
    jz 1f
    movl %eax, %esp
1:  movl G_WORD_COUNT(%ebx), %ecx
4:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl G_WORDS(%ebx, %ecx, 4)
    jmp 4b
2:  ldmxcsr G_MXCSR_BEFORE(%ebx)
    fldcw G_CW_BEFORE(%ebx)
    fnclex
    fnstsw G_SW_BEFORE(%ebx)
    movl %esp, S_ENTRY_SP(%edi)
    movl G_FUNCTION(%ebx), %eax
    movl $SENTINEL_EBX, %ebx
    movl $SENTINEL_ESI, %esi
    movl $SENTINEL_EDI, %edi
    movl $SENTINEL_EBP, %ebp
    call *%eax
    /* A usable data segment first (in user mode DS, ES and SS are the same
     * selector), then everything the call left, into the scratch. */
    movw %ds, %cx
    movw %ss, %dx
    movw %dx, %ds
    movl kav_call_scratch, %edx
    movw %cx, S_DS_AFTER(%edx)
    movw %es, S_ES_AFTER(%edx)
    movw %ss, %cx
    movw %cx, %es
    movl %eax, S_EAX(%edx)
    movl %ebx, S_EBX(%edx)
    movl %esi, S_ESI(%edx)
    movl %edi, S_EDI(%edx)
    movl %ebp, S_EBP(%edx)
    movl %esp, S_ESP(%edx)
    /* Back on our own stack before anything is stored on it; the flags as
     * the call left them (a move changes none). */
    movl S_OWN_SP(%edx), %esp
    pushfl
    popl %eax
    cld
    movl S_CALL(%edx), %ebx
    movl %eax, G_EFLAGS_AFTER(%ebx)
    movl S_EAX(%edx), %eax
    movl %eax, G_STATUS(%ebx)
    movl S_ESP(%edx), %eax
    subl S_ENTRY_SP(%edx), %eax
    movl %eax, G_STACK_DELTA(%ebx)
    /* Which callee-saved registers came back changed: bit 0 EBX, 1 ESI,
     * 2 EDI, 3 EBP. */
    xorl %ecx, %ecx
    cmpl $SENTINEL_EBX, S_EBX(%edx)
    je 5f
    orl $1, %ecx
5:  cmpl $SENTINEL_ESI, S_ESI(%edx)
    je 6f
    orl $2, %ecx
6:  cmpl $SENTINEL_EDI, S_EDI(%edx)
    je 7f
    orl $4, %ecx
7:  cmpl $SENTINEL_EBP, S_EBP(%edx)
    je 8f
    orl $8, %ecx
8:  movl %ecx, G_LOST(%ebx)
    /* Which segment registers came back changed: bit 0 DS, 1 ES, 2 FS,
     * 3 GS; FS and GS (the thread's own data) are loaded again. */
    xorl %ecx, %ecx
    movw S_DS_AFTER(%edx), %ax
    cmpw S_DS(%edx), %ax
    je 9f
    orl $1, %ecx
9:  movw S_ES_AFTER(%edx), %ax
    cmpw S_ES(%edx), %ax
    je 10f
    orl $2, %ecx
10: movw %fs, %ax
    cmpw S_FS(%edx), %ax
    je 11f
    orl $4, %ecx
    movw S_FS(%edx), %fs
11: movw %gs, %ax
    cmpw S_GS(%edx), %ax
    je 12f
    orl $8, %ecx
    movw S_GS(%edx), %gs
12: movw %cx, G_SEGMENTS(%ebx)
    fnstsw G_SW_AFTER(%ebx)
    fnstcw G_CW_AFTER(%ebx)
    stmxcsr G_MXCSR_AFTER(%ebx)
    subl $28, %esp
    fnstenv (%esp)
    movw 8(%esp), %ax
    movw %ax, G_TAG_AFTER(%ebx)
    addl $28, %esp
    /* Empty what the call left on the x87 stack (its tag word is kept
       above) and clear its flags, so that it is not found again after
       the next call; the word it left stays in force. MXCSR goes back to
       the caller's. */
    fninit
    fldcw G_CW_AFTER(%ebx)
    ldmxcsr S_MXCSR(%edx)
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret

    .section .note.GNU-stack, "", @progbits
