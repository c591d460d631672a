// The module under test, opened once from the --module=PATH argument, its
// arithmetic model from --model=x87|soft, and the description of the call
// in progress for fault reports.
#pragma once

#include <string>

#include "host/module_loader.h"
#include "tests/support/models.h"

namespace kav::test {

const host::LoadedModule& module_under_test();

// The arithmetic model the module was built with (see models.h).
Model model_under_test();

// The folder of the case data (the source tree's cases/): --cases=DIR.
const std::string& cases_directory();
const std::string& module_path();

// Named in the report if a call faults fatally (a trapped floating-point
// exception, a read of an unreadable page).
void set_current_call(const std::string& description);

}  // namespace kav::test
