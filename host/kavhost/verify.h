// kavhost --verify: the conformance tables and the worst-case files,
// installed beside kavhost (cases.h), each case a call of the loaded module
// under the host's usual control word, its result, status and flags byte
// held to the case; every difference and every fault is reported, and the
// summary names the folder the cases came from.
#pragma once

#include <memory>

#include "host/kavhost/command_line.h"
#include "host/kavhost/printer.h"
#include "host/session.h"

namespace kav::kavhost {

// The exit status: 0 when every case agrees, 4 (a module fault) on any
// difference.
int run_verify(const Options& options, Printer& printer, std::unique_ptr<host::ModuleSession> session);

}  // namespace kav::kavhost
