// A differential run: the calls of a seed (or the worst-case files) on every
// vehicle, by worker processes, each call held to the reference model and
// the vehicles to each other; a table of mismatches and faults per slot.
#pragma once

#include "tests/differential/diff_options.h"

namespace kav::diff {

// Exit status: 0 when every call agreed, 1 on any mismatch or fault, 2 when
// the run could not start.
int run_differential(const Options& o);

}  // namespace kav::diff
