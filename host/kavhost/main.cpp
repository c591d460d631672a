// kavhost: loads the module as the host system does and evaluates calls.
// See the usage text (command_line.cpp) and the README for options and exit
// statuses.
//
// The module always runs in a driver, a child process (kavdrive32 for the
// DLL, kavdrive for the native library): a fault or a hang of module code
// ends the driver, not kavhost, and is reported against the call that hit
// it; the next call goes to a new driver. Its parts (standard input is cut
// into lines by host/line_reader.h):
//   command_line   options, usage text
//   requests       a line's words read into a call
//   pipeline       calls through the driver in batches, outcomes in input order
//   printer        result lines, messages, the exit status
//   verify         --verify: the conformance tables and worst cases
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "host/kavhost/command_line.h"
#include "host/kavhost/pipeline.h"
#include "host/kavhost/printer.h"
#include "host/kavhost/verify.h"

namespace {

// Whether standard input, output or error was closed when kavhost started.
// A closed one is held by /dev/null opened for reading, so that no pipe to a
// driver takes its number: reads from it end at once, writes to it fail.
bool closed_at_start(int fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    const int held = open("/dev/null", O_RDONLY);
    if (held != fd && held >= 0) {
        dup2(held, fd);
        close(held);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kav::kavhost;
    const bool input_closed = closed_at_start(0);
    closed_at_start(1);
    closed_at_start(2);
    // A driver that has gone, or a reader of our output that has, must not
    // end kavhost unannounced.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    std::vector<std::string> words;
    if (int done = parse_command_line(argc, argv, options, words); done >= 0) return done;

    static char output[1 << 16];
    std::setvbuf(stdout, output, _IOFBF, sizeof output);
    Printer printer;
    if (options.verify && !words.empty()) {
        std::fprintf(stderr, "kavhost: --verify takes no call\ntry kavhost --help\n");
        return kav::host::ExitStatus::USAGE;
    }
    if (words.empty() && input_closed && !options.verify) {
        printer.complain(kav::host::ExitStatus::HOST_FAILED, "cannot read standard input: it is closed");
        return printer.status();
    }
    std::unique_ptr<kav::host::ModuleSession> session = open_session(options, printer);
    if (!session) return printer.status();
    if (!options.quiet && !print_identity(*session, options, printer)) return printer.status();

    if (options.verify) return run_verify(options, printer, std::move(session));
    Pipeline pipeline(options, printer, std::move(session));
    if (!words.empty()) pipeline.add_words(words);
    return pipeline.run(words.empty());
}
