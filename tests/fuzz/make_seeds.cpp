// kav_fuzz_seeds DIRECTORY [COUNT] [SEED]: writes COUNT inputs of the fuzz
// target (fuzz_input.h), drawn by the differential runs' generators, into
// DIRECTORY as a starting corpus.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/differential/generators.h"
#include "tests/fuzz/fuzz_input.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY [COUNT] [SEED]\n", argv[0]);
        return 2;
    }
    const std::string directory = argv[1];
    const unsigned long count = argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 2000;
    const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 0) : 1;
    for (unsigned long i = 0; i < count; ++i) {
        // Every slot in turn, so that each starts with its share.
        const kav::diff::Input in = kav::diff::generate(seed, i, static_cast<unsigned>(1 + i % 11));
        std::uint8_t bytes[kav::fuzz::INPUT_BYTES];
        kav::fuzz::encode(in, bytes);
        char name[64];
        std::snprintf(name, sizeof name, "/seed-%06lu", i);
        FILE* file = std::fopen((directory + name).c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes, 1, sizeof bytes, file) != sizeof bytes) {
            std::perror((directory + name).c_str());
            return 1;
        }
        std::fclose(file);
    }
    return 0;
}
