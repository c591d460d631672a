// kavdrive32: the 32-bit driver. Loads kavwumod.dll into the 32-bit test
// host and answers requests of the line protocol (driver_protocol.h) on
// standard input and output, one reply per request.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "host/session.h"

int main(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--module=", 9) == 0) path = argv[i] + 9;
    if (path.empty()) {
        std::fprintf(stderr, "usage: %s --module=PATH\n", argv[0]);
        return 2;
    }
    std::string error;
    auto session = kav::host::open_in_process(path, error);
    if (!session) {
        std::printf("error %s\n", error.c_str());
        return 1;
    }
    for (std::string line; std::getline(std::cin, line);) {
        kav::host::WireCall call;
        if (line == "identity") {
            std::printf("%s\n", kav::host::format_identity(session->identity()).c_str());
        } else if (kav::host::parse_call(line, call)) {
            std::printf("%s\n", kav::host::format_result(session->call(call)).c_str());
        } else {
            std::printf("error cannot read request: %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
