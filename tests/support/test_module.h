// The module under test, opened once from the --module=PATH argument, and
// the description of the call in progress for fault reports.
#pragma once

#include <string>

#include "host/module_loader.h"

namespace kav::test {

const host::LoadedModule& module_under_test();
const std::string& module_path();

// Named in the report if a call faults fatally (a trapped floating-point
// exception, a read of an unreadable page).
void set_current_call(const std::string& description);

}  // namespace kav::test
