// kavhost's cases: the conformance tables and the worst cases (cases/),
// installed beside kavhost and found from the folder of its own program,
// with the number it was built with.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cases/case_file.h"

namespace kav::kavhost {

// The number of cases the case files held when kavhost was built.
std::size_t built_case_count();

// Where kavhost's cases are: the folder KAVHOST_CASES names, if set; else the installed share/kavwumod/cases, by its path
// from the installed programs' folder taken from this program's folder
// (build/share/kavwumod/cases in the build tree); empty, with a message,
// when this program's path cannot be read.
std::string cases_folder(std::string& error);

// Every case of the folder's conformance/ and worst/ files, appended, each
// named by its file and line relative to the folder; false with a message.
bool load_cases(const std::string& folder, std::vector<cases::Case>& out, std::string& error);

}  // namespace kav::kavhost
