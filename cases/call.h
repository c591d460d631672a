// One call of a numeric function as its caller makes it: the record that the
// case files (case_file.h), the test hosts, the driver protocol, the
// differential runs' generators and the reference model all take.
#pragma once

#include <cstdint>

#include "numeric/arch/x87/control_words.h"

namespace kav {

struct Call {
    unsigned slot = 0;               // the slot of the host's function table (catalog/functions.h)
    std::uint64_t x = 0;             // the value, or the double behind first_arg
    std::uint64_t y = 0;             // the double behind second_arg
    std::int32_t arg_count = 2;      // ArgBlock.arg_count
    std::uint8_t flags = 0;          // ArgBlock.flags before the call
    std::uint16_t cw = CW_DEFAULT;   // x87 control word in force at the call
    bool y_unreadable = false;       // second_arg points at a page that cannot be read
};

}  // namespace kav
