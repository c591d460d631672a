// kav_api_diff --columns: the column forms of every row of processors
// against both models (column_check.cpp).
#pragma once

namespace kav::column_check {

// argv[1] is "--columns".
int columns_main(int argc, char** argv);

}  // namespace kav::column_check
