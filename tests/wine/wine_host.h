// The host side of the Wine test, in plain 32-bit C++ that two programs
// share: kav_wine_test.exe (wine_test_main.cpp), which Windows' own loader
// (here Wine's) gives the library, and kav_wine_host_check
// (host_check_main.cpp), which runs the same code on the library loaded by
// the project's loader under the 32-bit test host, where this machine can
// run it.
#pragma once

#include <cstdint>
#include <vector>

#include "cases/case_file.h"

namespace kav::wine {

// mcn_main, cdecl.
using McnMain = const void* (*)(const void* host_context, std::uint32_t host_word);

// Binds the module to a host context of its own (laid out by
// frame/host_layout.h), builds a function table through the image
// information and the descriptor, and runs every case of `cases`, loading
// the host's control word before each call and putting the caller's back
// after it. `unreadable` is a page this process cannot read. Prints each
// failure; returns the number of failures and adds the cases run to `run`.
int run_module(McnMain mcn_main, const std::vector<cases::Case>& cases, const void* unreadable, int& run);

// The case in progress, for a report of a fatal fault.
const char* current_case();

}  // namespace kav::wine
