// Writes the header that tells kavhost how many cases --verify must find
// (KAV_VERIFY_CASES): the cases found as kavhost finds them, counted as it is
// built.
//   kav_verify_count OUT
#include <cstdio>

#include "host/kavhost/verify_cases.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const kav::kavhost::VerifyCases found = kav::kavhost::find_verify_cases();
    for (const std::string& error : found.errors) std::fprintf(stderr, "kav_verify_count: %s\n", error.c_str());
    if (!found.errors.empty()) return 1;
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 1;
    std::fprintf(out, "// Made by kav_verify_count as kavhost was built.\n#define KAV_VERIFY_CASES %zu\n",
                 found.cases.size());
    return std::fclose(out) == 0 ? 0 : 1;
}
