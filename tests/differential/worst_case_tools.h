// kav_diff's tools for the worst-case files: harvesting the calls of a run
// nearest a rounding boundary, and completing case lines with the
// reference's outcome.
#pragma once

#include "tests/differential/diff_options.h"

namespace kav::diff {

// The K calls per slot nearest a rounding boundary, in the files' format.
int harvest(const Options& o);
// Case lines from standard input, printed with the reference's outcome.
int complete();

}  // namespace kav::diff
