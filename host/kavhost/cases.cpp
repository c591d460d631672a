#include "host/kavhost/cases.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kav_case_count.h"

namespace kav::kavhost {

std::size_t built_case_count() { return KAV_BUILT_CASES; }

std::string cases_folder(std::string& error) {
    // KAVHOST_CASES names another folder (for tests: one cut short must be
    // refused).
    if (const char* given = std::getenv("KAVHOST_CASES"); given != nullptr && *given != 0) return given;
    // The program itself, symbolic links resolved: an installed kavhost
    // linked from elsewhere still finds the cases installed with it.
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) {
        error = std::string("cannot find kavhost's own folder: /proc/self/exe: ") +
                (n < 0 ? std::strerror(errno) : "path too long");
        return "";
    }
    path.resize(static_cast<std::size_t>(n));
    const std::string folder = path.substr(0, path.rfind('/') + 1) + KAV_CASES_FROM_BINDIR;
    // Shown without the way there where it exists (../share/... from bin).
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) != nullptr ? resolved : folder;
}

bool load_cases(const std::string& folder, std::vector<cases::Case>& out, std::string& error) {
    const std::size_t first = out.size();
    for (const char* part : {cases::CONFORMANCE, cases::WORST})
        if (!cases::read_cases(folder + "/" + part, out, error)) return false;
    for (std::size_t i = first; i < out.size(); ++i)
        if (out[i].where.compare(0, folder.size() + 1, folder + "/") == 0) out[i].where.erase(0, folder.size() + 1);
    return true;
}

}  // namespace kav::kavhost
