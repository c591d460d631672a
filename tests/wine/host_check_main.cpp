// kav_wine_host_check: the Wine test's host code (wine_host.cpp) on the
// library as the project's own loader maps it, in the 32-bit test host, so
// that the code is proven where this machine can run it.
//
//   kav_wine_host_check DLL CASES
//
// CASES is the folder of the case data (cases/): its conformance tables and
// worst cases are run.
#include <sys/mman.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cases/case_file.h"
#include "host/module_loader.h"
#include "tests/wine/wine_host.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DLL CASES\n", argv[0]);
        return 2;
    }
    std::vector<kav::cases::Case> cases_read;
    std::string error;
    for (const char* part : {kav::cases::CONFORMANCE, kav::cases::WORST}) {
        if (!kav::cases::read_cases(std::string(argv[2]) + "/" + part, cases_read, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    kav::host::LoadedModule module;
    if (!kav::host::open_module(argv[1], module, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    const void* unreadable = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int cases = 0;
    const int failures =
        kav::wine::run_module(reinterpret_cast<kav::wine::McnMain>(module.mcn_main), cases_read, unreadable, cases);
    std::printf("kav_wine_host_check: %d cases, %d failures\n", cases, failures);
    return failures == 0 && cases > 0 ? 0 : 1;
}
