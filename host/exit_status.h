// Exit statuses of kavhost and of its drivers. When several apply to one run
// of kavhost, it exits with the highest.
#pragma once

namespace kav::host {

enum ExitStatus : int {
    OK = 0,
    BAD_INPUT = 1,      // a line or argument could not be read (unknown function, not a number, ...)
    USAGE = 2,          // a bad option
    REFUSED = 3,        // the module could not be loaded: no such file, not a regular file, damaged, ...
    MODULE_FAULT = 4,   // module code faulted: a signal, a timeout, an escaped exception, a stray write
    HOST_FAILED = 5,    // kavhost failed: the driver could not be run or broke the protocol, or output was lost
};

}  // namespace kav::host
