// kavdrive32 and kavdrive: the drivers. Each runs the module in a worker of
// its own (worker.h; kavdrive32 the 32-bit library in the 32-bit test host,
// in a static 32-bit program; kavdrive the native library) and answers
// requests of the line protocol (driver_protocol.h) on standard input and
// output.
//
//   kavdrive32 --module=PATH [--module-name=NAME] [--ignore-checksum] [--protocol-fd=N] [--timeout=SECONDS]
//
// The protocol runs on descriptor N (standard output by default); NAME is
// what messages call the module (PATH when not given); SECONDS (default 5)
// how long a call, or the module's start, may take before the worker is
// stopped. Module code never runs in the driver itself: it maps a PE image
// (which runs nothing), and each worker starts the module and runs the calls.
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "host/driver_protocol.h"
#include "host/driver_requests.h"
#include "host/exit_status.h"
#include "host/module_file.h"
#include "host/module_loader.h"
#include "host/pe_image.h"
#include "host/worker_link.h"

namespace {

using kav::host::ExitStatus;

struct Arguments {
    std::string path, name;
    int protocol_fd = 1;
    double timeout = 5.0;
    kav::host::OpenOptions options;
    bool ok = true;
};

Arguments read_arguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        char* end = nullptr;
        if (std::strncmp(arg, "--module=", 9) == 0) a.path = arg + 9;
        else if (std::strncmp(arg, "--protocol-fd=", 14) == 0) a.protocol_fd = std::atoi(arg + 14);
        else if (std::strncmp(arg, "--module-name=", 14) == 0) a.name = arg + 14;
        else if (std::strcmp(arg, "--ignore-checksum") == 0) a.options.verify_checksum = false;
        else if (std::strncmp(arg, "--timeout=", 10) == 0 && (a.timeout = std::strtod(arg + 10, &end)) > 0 && *end == 0) {
        } else {
            a.ok = false;
        }
    }
    if (a.path.empty()) a.ok = false;
    if (a.protocol_fd < 1) a.protocol_fd = 1;
    return a;
}

// A 32-bit Windows library given to the native driver: said plainly, rather
// than as the dynamic linker's "invalid ELF header".
bool is_pe_file(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    return kav::host::read_module_file(path, kav::host::PE_MAX_FILE_BYTES, bytes, error) && bytes.size() >= 2 &&
           bytes[0] == 'M' && bytes[1] == 'Z';
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    // Every allocation from the heap, none in a mapping of its own: a
    // worker's memory is then its heap and the mappings it starts with.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(sizeof(void*) * (4 << 20)));
    const Arguments a = read_arguments(argc, argv);
    kav::host::ProtocolOut out(a.protocol_fd);
    out.say("hello");
    if (!a.ok) {
        out.say("error usage: kavdrive --module=PATH [--module-name=NAME] [--ignore-checksum] [--protocol-fd=N] "
                  "[--timeout=SECONDS]");
        return ExitStatus::USAGE;
    }
    kav::host::WorkerLink::Config config;
    const std::string name = a.name.empty() ? a.path : a.name;
    const char* base = std::strrchr(name.c_str(), '/');
    config.name = base ? base + 1 : name;
    config.path = a.path;
    config.options = a.options;
    config.timeout = a.timeout;

    try {
        std::string error;
        kav::host::LoadedModule module;
#if defined(__i386__)
        // The image is mapped and relocated here, which runs none of it; every
        // worker finds it at the same place.
        if (!kav::host::open_module(a.path, module, error, a.options)) {
            for (std::size_t at; name != a.path && (at = error.find(a.path)) != std::string::npos;)
                error.replace(at, a.path.size(), name);
            out.say("refused " + kav::host::escape_text(error, "", 1000));
            return ExitStatus::REFUSED;
        }
        config.module = &module;
#elif !defined(KAV_LINKED_MODULE)
        if (!kav::host::check_module_file(a.path, kav::host::PE_MAX_FILE_BYTES, error)) {
            for (std::size_t at; name != a.path && (at = error.find(a.path)) != std::string::npos;)
                error.replace(at, a.path.size(), name);
            out.say("refused " + kav::host::escape_text(error, "", 1000));
            return ExitStatus::REFUSED;
        }
        if (is_pe_file(a.path)) {
            out.say("refused " + config.name +
                      " is a 32-bit Windows library (PE), which this driver, for native libraries, cannot load: "
                      "its driver is kavdrive32");
            return ExitStatus::REFUSED;
        }
#endif
        kav::host::WorkerLink link(config);
        kav::host::DriverRequests requests(link, out);
        if (!link.map(error)) {
            out.say("error the driver failed: " + error);
            return ExitStatus::HOST_FAILED;
        }
        switch (link.start(error)) {
        case kav::host::exchange::STARTED: break;
        case kav::host::exchange::REFUSED:
            out.say("refused " + kav::host::escape_text(error, "", 1000));
            return ExitStatus::REFUSED;
        default:
            out.say("fault " + kav::host::escape_text(error, "", 1000));
            return ExitStatus::MODULE_FAULT;
        }
        const kav::host::exchange::Start& s = link.started();
        if (!s.filtered)
            out.say("note module code runs without the worker's system-call filter (" +
                         kav::host::escape_text(std::string(s.filter_note, strnlen(s.filter_note, sizeof s.filter_note)),
                                                "", 200) +
                         ")");
        out.say("ready");
        requests.serve();
    } catch (const std::exception& e) {
        out.say(std::string("error the driver failed: ") + e.what());
        return ExitStatus::HOST_FAILED;
    }
    return ExitStatus::OK;
}
