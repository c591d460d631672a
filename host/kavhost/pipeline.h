// kavhost's pipeline: calls from the command line or from standard input, in
// input order, through the driver (host/call_queue.h: batches in flight, a
// new driver after a fault), outcomes printed in input order as soon as they
// are known.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/call_queue.h"
#include "host/kavhost/command_line.h"
#include "host/kavhost/printer.h"
#include "host/kavhost/requests.h"
#include "host/session.h"

namespace kav::kavhost {

// Starts a driver on the module the options name; null, after saying why,
// when it does not come up.
std::unique_ptr<host::ModuleSession> open_session(const Options& options, Printer& printer);

// Prints the module's identity; false, after saying why, when there is none.
bool print_identity(host::ModuleSession& session, const Options& options, Printer& printer);

class Pipeline {
public:
    Pipeline(const Options& options, Printer& printer, std::unique_ptr<host::ModuleSession> session);

    // A call given as words (the command line).
    void add_words(const std::vector<std::string>& words);

    // Runs every call, reading standard input first if `from_input`.
    // Returns the exit status.
    int run(bool from_input);

private:
    struct Entry {
        std::size_t line = 0;  // the input line, 0 for the command line
        std::string message;   // bad input, or empty for a call
        Request request;
        bool done = false;     // bad input, or a call whose outcome is known
        host::CallResult result;
    };

    // Calls buffered ahead of the output, calls per batch, calls in flight.
    static constexpr std::size_t MAX_AHEAD = 16384;
    static constexpr std::size_t BATCH_CALLS = 256;
    static constexpr std::size_t MAX_IN_FLIGHT = 4 * BATCH_CALLS;

    // An input line: a call, bad input, or nothing (blank or a comment).
    void add_line(std::size_t number, const std::string& line, bool too_long);
    void add(Entry e);
    Entry& at(std::size_t index) { return entries_[index - first_]; }
    void collect();
    bool print_ready();
    static std::size_t shown_line(std::size_t line) { return line ? line : 1; }

    const Options& options_;
    Printer& printer_;
    host::CallQueue queue_;
    std::deque<Entry> entries_;    // from the oldest not yet printed, in input order
    std::size_t first_ = 0;        // the index of entries_.front()
    std::size_t stopped_at_ = 0;   // the line kavhost stopped at, or 0
    std::size_t faults_ = 0;       // module faults reported
    bool over_budget_ = false;     // stopped at --max-faults
    std::vector<std::string> words_;
};

}  // namespace kav::kavhost
