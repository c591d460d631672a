// splitmix64: the fixed sequence of 64-bit words, the same on every platform
// and library, from which the runners draw their operands: the differential
// runs' generators (which seed a faster generator with it), the benchmarks'
// pools and the R package's agreement test.
#pragma once

#include <cstdint>

namespace kav {

struct SplitMix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E37'79B9'7F4A'7C15);
        z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9;
        z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EB;
        return z ^ (z >> 31);
    }
};

}  // namespace kav
