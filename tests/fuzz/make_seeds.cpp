// kav_fuzz_seeds DIRECTORY [COUNT] [SEED]: writes a starting corpus of the
// fuzz target (fuzz_input.h) into DIRECTORY: every case of the case files
// (cases/worst/ and cases/conformance/), and COUNT inputs drawn by the
// differential runs' generators.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cases/case_file.h"
#include "tests/differential/generators.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

bool write_seed(const std::string& path, const kav::Call& in) {
    std::uint8_t bytes[kav::fuzz::INPUT_BYTES];
    kav::fuzz::encode(in, bytes);
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file != nullptr && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
    if (file != nullptr) std::fclose(file);
    if (!ok) std::perror(path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY [COUNT] [SEED]\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    const unsigned long count = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 2000;
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 1;
    for (const char* part : {kav::cases::WORST, kav::cases::CONFORMANCE}) {
        std::vector<kav::cases::Case> cases;
        std::string error;
        if (!kav::cases::read_cases(std::string(KAV_CASES_DIR) + "/" + part, cases, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        for (std::size_t i = 0; i < cases.size(); ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/%s-%04zu", part, i);
            if (!write_seed(directory + name, cases[i].call)) return 1;
        }
    }
    for (unsigned long i = 0; i < count; ++i) {
        // Every slot in turn, so that each starts with its share.
        const kav::Call in = kav::diff::generate(seed, i, static_cast<unsigned>(1 + i % 11));
        char name[64];
        std::snprintf(name, sizeof name, "/seed-%06lu", i);
        if (!write_seed(directory + name, in)) return 1;
    }
    return 0;
}
