// kavdrive32: the 32-bit driver. Loads kavwumod.dll into the 32-bit test
// host and answers requests of the line protocol (driver_protocol.h) on
// standard input and output: one reply per request, or one reply per call of
// a batch, written together.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/session.h"

namespace {

std::string answer_call(kav::host::ModuleSession& session, const std::string& line) {
    kav::host::WireCall call;
    if (!kav::host::parse_call(line, call)) return "error cannot read request: " + line;
    return kav::host::format_result(session.call(call));
}

}  // namespace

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
    std::size_t batch = 0;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "identity") {
            std::printf("%s\n", kav::host::format_identity(session->identity()).c_str());
        } else if (line == "memcheck full" || line == "memcheck quick") {
            session->set_full_memory_check(line == "memcheck full");
            std::printf("%s\n", line.c_str());
        } else if (kav::host::parse_batch(line, batch)) {
            // Read the whole batch first, then run it and reply at once.
            std::vector<std::string> requests;
            requests.reserve(batch);
            for (std::string request; requests.size() < batch && std::getline(std::cin, request);)
                requests.push_back(std::move(request));
            std::string replies;
            for (const std::string& request : requests) replies += answer_call(*session, request) + "\n";
            std::fwrite(replies.data(), 1, replies.size(), stdout);
        } else {
            std::printf("%s\n", answer_call(*session, line).c_str());
        }
        std::fflush(stdout);
    }
    return 0;
}
