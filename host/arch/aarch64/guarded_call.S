/* void kav_guarded_call(GuardedCall* call): see host/guarded_call.h.
 *
 * The AAPCS64 asks a callee to preserve x19-x28, the frame pointer x29, sp
 * and the low 64 bits of v8-v15. Before the call they hold known values
 * (x28 holds sp, so that a moved stack pointer shows); afterwards each is
 * compared. FPCR is set as the call asks and read back both before and
 * after the call; FPSR is cleared before it and read after it, so that the
 * host sees every exception flag the call raised (an emulator that does not
 * trap floating-point exceptions still sets them). */

#define FRAME 192
#define SAVED_CALL 160
#define SAVED_FPCR 168

#define OFF_FUNCTION 0
#define OFF_INT_ARGS 8
#define OFF_FP_ARG 24
#define OFF_FPCR_BEFORE 32
#define OFF_FPCR_AFTER 40
#define OFF_FPSR_AFTER 48
#define OFF_STATUS 56
#define OFF_STACK_DELTA 60
#define OFF_REGISTERS_KEPT 64
#define OFF_RETURN 72

/* The known value of register n: a base pattern plus n. */
#define SENTINEL_HIGH 0x5EA1
#define SENTINEL_MID 0xED01

    .text
    .globl kav_guarded_call
    .type kav_guarded_call, %function
kav_guarded_call:
    sub sp, sp, #FRAME
    stp x29, x30, [sp, #0]
    stp x19, x20, [sp, #16]
    stp x21, x22, [sp, #32]
    stp x23, x24, [sp, #48]
    stp x25, x26, [sp, #64]
    stp x27, x28, [sp, #80]
    stp d8, d9, [sp, #96]
    stp d10, d11, [sp, #112]
    stp d12, d13, [sp, #128]
    stp d14, d15, [sp, #144]
    str x0, [sp, #SAVED_CALL]
    mrs x9, fpcr
    str x9, [sp, #SAVED_FPCR]

    /* The call's FPCR, as the processor takes it (bits it does not keep
     * read back as zero), and no exception flags. */
    ldr x9, [x0, #OFF_FPCR_BEFORE]
    msr fpcr, x9
    mrs x9, fpcr
    str x9, [x0, #OFF_FPCR_BEFORE]
    msr fpsr, xzr

    /* Known values in the registers the callee must keep. */
    movz x19, #SENTINEL_HIGH, lsl #48
    movk x19, #SENTINEL_MID, lsl #32
    .irp n, 20, 21, 22, 23, 24, 25, 26, 27, 29
    add x\n, x19, #\n
    .endr
    .irp n, 8, 9, 10, 11, 12, 13, 14, 15
    add x9, x19, #(100 + \n)
    fmov d\n, x9
    .endr
    add x19, x19, #19
    mov x28, sp

    ldr x16, [x0, #OFF_FUNCTION]
    ldr d0, [x0, #OFF_FP_ARG]
    ldr x1, [x0, #OFF_INT_ARGS + 8]
    ldr x0, [x0, #OFF_INT_ARGS]
    blr x16

    /* What came back: the stack pointer first, then our own frame. */
    mov x9, sp
    sub x10, x9, x28
    mov sp, x28
    mrs x12, fpcr
    mrs x13, fpsr
    ldr x11, [sp, #SAVED_CALL]
    str w0, [x11, #OFF_STATUS]
    str x0, [x11, #OFF_RETURN]
    str w10, [x11, #OFF_STACK_DELTA]
    str x12, [x11, #OFF_FPCR_AFTER]
    str x13, [x11, #OFF_FPSR_AFTER]

    /* x14 collects the differences from the known values. */
    movz x15, #SENTINEL_HIGH, lsl #48
    movk x15, #SENTINEL_MID, lsl #32
    mov x14, xzr
    .irp n, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29
    add x9, x15, #\n
    eor x9, x\n, x9
    orr x14, x14, x9
    .endr
    .irp n, 8, 9, 10, 11, 12, 13, 14, 15
    fmov x9, d\n
    add x12, x15, #(100 + \n)
    eor x9, x9, x12
    orr x14, x14, x9
    .endr
    cmp x14, #0
    cset w9, eq
    str w9, [x11, #OFF_REGISTERS_KEPT]

    /* Back to the caller's FPCR, without flags. */
    ldr x9, [sp, #SAVED_FPCR]
    msr fpcr, x9
    msr fpsr, xzr

    ldp x29, x30, [sp, #0]
    ldp x19, x20, [sp, #16]
    ldp x21, x22, [sp, #32]
    ldp x23, x24, [sp, #48]
    ldp x25, x26, [sp, #64]
    ldp x27, x28, [sp, #80]
    ldp d8, d9, [sp, #96]
    ldp d10, d11, [sp, #112]
    ldp d12, d13, [sp, #128]
    ldp d14, d15, [sp, #144]
    add sp, sp, #FRAME
    ret

    .section .note.GNU-stack, "", %progbits
