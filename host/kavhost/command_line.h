// kavhost's command line: its options, its usage text, and the call given
// as words after them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/arch/x87/control_words.h"

namespace kav::kavhost {

// How many module faults a run reports before it stops: past that many the
// module is broken, and each further fault costs a new driver.
inline constexpr std::size_t DEFAULT_MAX_FAULTS = 100;

struct Options {
    bool native = false;
    std::string native_path = KAV_DEFAULT_NATIVE;
    std::string dll_path = KAV_DEFAULT_DLL;
    std::string driver_path;  // empty: the vehicle's default
    std::uint16_t cw = kav::CW_DEFAULT;
    std::uint8_t flags = 0;
    double timeout = 5.0;
    bool verify_checksum = true;
    bool quiet = false;
    bool verify = false;  // --verify: the conformance tables and worst cases instead of calls
    std::size_t max_faults = DEFAULT_MAX_FAULTS;  // kavhost stops at this many module faults; 0: never
};

// Reads the options, and the words of a call given after them. -1 to go on,
// else the exit status (after --help, or a bad option reported).
int parse_command_line(int argc, char** argv, Options& options, std::vector<std::string>& words);

}  // namespace kav::kavhost
