// What kavhost writes: results on standard output, messages on standard
// error, and the exit status they add up to (the highest that applies).
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "host/call.h"
#include "host/driver_protocol.h"
#include "host/exit_status.h"

namespace kav::kavhost {

struct Request;

class Printer {
public:
    // "kavhost: MESSAGE" on standard error, after what is on standard output.
    void complain(host::ExitStatus status, const std::string& message);
    // "kavhost: note: MESSAGE" on standard error, once per run; the exit
    // status stays as it is.
    void note_once(const std::string& message);
    void note(host::ExitStatus status) {
        if (status > status_) status_ = status;
    }
    int status() const { return status_; }

    // The module's identity line.
    bool print_identity(const std::string& path, const host::WireIdentity& id);

    // A call's outcome: its result line, or the module fault it met, or the
    // driver's failure (kavhost cannot go on: the driver broke the protocol).
    enum class Printed { Result, ModuleFault, HostFailed };
    Printed print_result(std::size_t line, const Request& request, const host::CallResult& result,
                         std::uint8_t flags_before);

    // Bad input on a line (0: the command line).
    void bad_input(std::size_t line, const std::string& message) { complain(host::ExitStatus::BAD_INPUT, where(line) + message); }

    // False, after saying so, when standard output has failed.
    bool flushed();

    // "line 12: ", or empty for the command line.
    static std::string where(std::size_t line) { return line ? "line " + std::to_string(line) + ": " : ""; }

private:
    host::ExitStatus status_ = host::ExitStatus::OK;
    bool output_lost_ = false;
    std::set<std::string> noted_;
};

}  // namespace kav::kavhost
