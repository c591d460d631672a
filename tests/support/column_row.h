// The row of columns in force (kav_column_row) against the one that the
// environment's KAV_FORMS forces: a program that forces a row says which it
// runs, and fails when the columns run another (a name that is no row, or a
// row the processor lacks) rather than test or time the wrong row without a
// word.
#pragma once

#include <kavwumod/kavwumod.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kav::test {

// Prints the row in force; empty when it is the one forced (or none is),
// else what is wrong.
inline std::string forced_row_fault(const char* program) {
    const char* forced = std::getenv("KAV_FORMS");
    const bool forcing = forced != nullptr && *forced != '\0';
    const char* row = kav_column_row();
    std::printf("%s: columns in the row %s%s%s\n", program, row, forcing ? ", forced by KAV_FORMS=" : "",
                forcing ? forced : "");
    if (!forcing || std::strcmp(forced, row) == 0) return {};
    return std::string(program) + ": KAV_FORMS=" + forced + ", but the columns run the row " + row +
           " (no row has that name, or the processor lacks it)";
}

}  // namespace kav::test
