// A C++ program of a user of the installed library: the header from C++,
// one value and one column. Prints "ok" and a line of results, and exits 0,
// when the results are right.
#include <kavwumod/kavwumod.h>

#include <cstdio>
#include <string>
#include <vector>

int main() {
    double r = 0;
    const int32_t s = kav_mod(7.5, 2.0, &r);
    std::vector<double> x{2.9999999999995, -0.5, 10.0}, ceilings(x.size());
    const size_t failed = kav_ceil_n(x.size(), x.data(), ceilings.data(), nullptr, nullptr);
    const bool ok = s == KAV_OK && r == 1.5 && failed == 0 && ceilings == std::vector<double>{3, -0.0, 10} &&
                    std::string(kav_version()) == KAVWUMOD_VERSION;
    std::printf("%s: C++, mod %g, ceilings %g %g %g, version %s\n", ok ? "ok" : "WRONG", r, ceilings[0], ceilings[1],
                ceilings[2], kav_version());
    return ok ? 0 : 1;
}
