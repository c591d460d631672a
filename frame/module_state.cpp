/*
 * Defines the module's one shared state object, constant-initialized, so no start-up code can
 * overwrite it.
 */
#include "frame/module_state.h"

constinit kav::ModuleState kav_module_state{nullptr, 0, 0, 0};
