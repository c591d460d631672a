/* Host-service bridge for the 32-bit x86 host.
 *
 * Each entry continues its caller's own call into host service n: the
 * caller's arguments and return address stay where the caller put them, so
 * the service sees them as its own and returns straight to the caller.
 * On the way it sets the host's in-service byte and hands the service
 * ECX = n, EAX = 0 and EDX = the address of the service vector.
 * The context and the vector are looked up anew at every call. */
#include "frame/abi.h"

#define CONCAT_(a, b) a##b
#define CONCAT(a, b) CONCAT_(a, b)
#define SYM(name) CONCAT(__USER_LABEL_PREFIX__, name)

#ifdef __ELF__
#define FUNCTION(name) .type SYM(name), @function
#else
#define FUNCTION(name)
#endif

    .text
    .globl SYM(kav_call_host_service_281)
    .globl SYM(kav_call_host_service_318)

    .p2align 4
    FUNCTION(kav_call_host_service_281)
SYM(kav_call_host_service_281):
    movl $KAV_SVC_PACK_NUMERIC, %ecx
    jmp enter_service

    .p2align 4
    FUNCTION(kav_call_host_service_318)
SYM(kav_call_host_service_318):
    movl $KAV_SVC_UNPACK_NUMERIC, %ecx

enter_service:
    movl SYM(kav_module_state) + KAV_STATE_HOST_CONTEXT, %eax
    movl KAV_CONTEXT32_IN_SERVICE(%eax), %edx
    movb $1, (%edx)
    movl KAV_CONTEXT32_SERVICES(%eax), %edx
    movl (%edx), %edx
    xorl %eax, %eax
    jmp *(%edx, %ecx, 4)

#ifdef __ELF__
    .section .note.GNU-stack, "", @progbits
#endif
