// The floating-point settings a call is made under, and the state it leaves,
// in terms every processor shares (host/arch/<processor>/processor.h reads
// them from its own registers).
#pragma once

#include <cstdint>

namespace kav::host {

// The x87 control word where there is an x87, and the other unit's control
// register (MXCSR, FPCR) where there is one.
struct FpSettings {
    std::uint16_t x87_control;
    std::uint32_t control;
};

struct FpState {
    std::uint16_t status_word = 0;        // x87 status word (0 without an x87)
    std::uint16_t status_word_before = 0; // x87 status word the call found (its stack top)
    std::uint16_t control_word = 0;       // x87 control word; without an x87 the word asked for
    std::uint16_t tag_word = 0xFFFF;      // x87 tag word (0xFFFF: stack empty)
    std::uint32_t fp_control_before = 0;  // MXCSR or FPCR as the call found it (0 on i386)
    std::uint32_t fp_control_after = 0;   // and as it left it
    std::uint16_t fp_flags = 0;           // exception flags of MXCSR or FPSR raised, in the places
                                          // of the x87 status word's (invalid 0x01, zero-divide
                                          // 0x04, overflow 0x08, and so on)
    bool direction_flag = false;          // x86: EFLAGS.DF left set
    std::uint32_t lost_registers = 0;     // bit n: the processor's CALLEE_SAVED[n] came back changed
    std::uint16_t segments_changed = 0;   // i386: bit n: SEGMENT_REGISTERS[n] came back changed
};

}  // namespace kav::host
