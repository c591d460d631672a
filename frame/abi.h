/* Numbers that the assembly bridge shares with the C++ frame.
 *
 * Kept as plain preprocessor definitions so that both the assembler and the
 * compiler read them; the C++ side checks them against its own layout
 * (host_layout.h, module_state.h) with static assertions. */
#ifndef KAV_FRAME_ABI_H
#define KAV_FRAME_ABI_H

/* ModuleState: the host context is the first word. */
#define KAV_STATE_HOST_CONTEXT 0

/* HostContext on the 32-bit host. */
#define KAV_CONTEXT32_SERVICES 0
#define KAV_CONTEXT32_IN_SERVICE 4

/* Host services that the module enters. */
#define KAV_SVC_PACK_NUMERIC 281
#define KAV_SVC_UNPACK_NUMERIC 318

#endif
