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
    add x20, x19, #20
    add x21, x19, #21
    add x22, x19, #22
    add x23, x19, #23
    add x24, x19, #24
    add x25, x19, #25
    add x26, x19, #26
    add x27, x19, #27
    add x29, x19, #29
    add x9, x19, #108
    fmov d8, x9
    add x9, x19, #109
    fmov d9, x9
    add x9, x19, #110
    fmov d10, x9
    add x9, x19, #111
    fmov d11, x9
    add x9, x19, #112
    fmov d12, x9
    add x9, x19, #113
    fmov d13, x9
    add x9, x19, #114
    fmov d14, x9
    add x9, x19, #115
    fmov d15, x9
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
    str w10, [x11, #OFF_STACK_DELTA]
    str x12, [x11, #OFF_FPCR_AFTER]
    str x13, [x11, #OFF_FPSR_AFTER]

    /* x14 collects the differences from the known values. */
    movz x15, #SENTINEL_HIGH, lsl #48
    movk x15, #SENTINEL_MID, lsl #32
    add x9, x15, #19
    eor x14, x19, x9
    add x9, x15, #20
    eor x9, x20, x9
    orr x14, x14, x9
    add x9, x15, #21
    eor x9, x21, x9
    orr x14, x14, x9
    add x9, x15, #22
    eor x9, x22, x9
    orr x14, x14, x9
    add x9, x15, #23
    eor x9, x23, x9
    orr x14, x14, x9
    add x9, x15, #24
    eor x9, x24, x9
    orr x14, x14, x9
    add x9, x15, #25
    eor x9, x25, x9
    orr x14, x14, x9
    add x9, x15, #26
    eor x9, x26, x9
    orr x14, x14, x9
    add x9, x15, #27
    eor x9, x27, x9
    orr x14, x14, x9
    add x9, x15, #29
    eor x9, x29, x9
    orr x14, x14, x9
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
