/*
 * Calls are read into entries_ and printed from its front, while the good ones also travel through
 * queue_ to a driver and back. Each queued call carries a tag, its index in the input order, by
 * which collect puts the answer into the right entry; print_ready stops at the first entry still
 * waiting. run repeats these steps (read, collect, send, print, wait) until nothing is left or
 * kavhost has to stop. open_session starts the drivers, and the queue holds it as its means of
 * getting another.
 */
#include "host/kavhost/pipeline.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "host/line_reader.h"
#include "kav_dll_digest.h"

namespace kav::kavhost {

using host::ExitStatus;
using host::StartFailure;

std::unique_ptr<host::ModuleSession> open_session(const Options& options, Printer& printer) {
    host::DriverOptions d;
    d.module = options.native ? options.native_path : options.dll_path;
    // The file is read once, by the first driver's start; every driver of
    // the run loads those bytes.
    static int module_fd = -1;
    // The descriptor is static, so later calls skip both the read and the digest test below and
    // hand the same open file to the next driver.
    if (module_fd < 0) {
        std::string error, digest;
        module_fd = host::module_bytes(d.module, error, &digest);
        if (module_fd < 0) {
            printer.complain(ExitStatus::REFUSED, "cannot load the module: " + error);
            return nullptr;
        }
        // The library built with kavhost must be the one built: a file
        // damaged since, in a way its PE checksum cannot see, is caught here.
        if (!options.native && d.module == KAV_DEFAULT_DLL && digest != KAV_DEFAULT_DLL_SHA256 &&
            options.verify_checksum) {
            printer.complain(ExitStatus::REFUSED, "cannot load the module: " + d.module + ": its SHA-256 is " + digest +
                                                      ", not the " KAV_DEFAULT_DLL_SHA256
                                                      " recorded when kavhost was built, so it has changed since "
                                                      "(--ignore-checksum loads it all the same)");
            // Forgetting the closed descriptor matters: left in the static, its number would be
            // given to the next driver as the module.
            close(module_fd);
            module_fd = -1;
            return nullptr;
        }
    }
    d.module_fd = module_fd;
    d.driver = !options.driver_path.empty() ? options.driver_path
               : options.native             ? KAV_DEFAULT_NATIVE_DRIVER
                                            : KAV_DEFAULT_DRIVER;
    d.emulator = options.native ? "" : KAV_QEMU;
    d.verify_checksum = options.verify_checksum;
    d.timeout = options.timeout;
    std::string error;
    StartFailure failure;
    std::unique_ptr<host::ModuleSession> session = host::open_driver(d, error, &failure);
    if (session) {
        // A replacement driver may bring the same notes as the one before it, hence note_once.
        for (const std::string& note : session->notes()) printer.note_once(note);
        return session;
    }
    switch (failure) {
    case StartFailure::Refused:
        if (error.find(": CheckSum ") != std::string::npos) error += " (--ignore-checksum loads it all the same)";
        printer.complain(ExitStatus::REFUSED, "cannot load the module: " + error);
        break;
    case StartFailure::ModuleFault:
        printer.complain(ExitStatus::MODULE_FAULT, "the module failed while starting: " + error);
        break;
    default:
        printer.complain(ExitStatus::HOST_FAILED, error);
        break;
    }
    return nullptr;
}

// A failure to write the line also gives false, through the printer's flush.
bool print_identity(host::ModuleSession& session, const Options& options, Printer& printer) {
    host::WireIdentity id;
    std::string error;
    if (!session.identity(id, error)) {
        printer.complain(ExitStatus::HOST_FAILED, "cannot read the module's identity: " + error);
        return false;
    }
    return printer.print_identity(options.native ? options.native_path : options.dll_path, id);
}

// The options and the printer are kept by reference and must outlive the pipeline. The queue takes
// over the session given here; the lambda is its source of further ones.
Pipeline::Pipeline(const Options& options, Printer& printer, std::unique_ptr<host::ModuleSession> session)
    : options_(options),
      printer_(printer),
      queue_([this] { return open_session(options_, printer_); }, {BATCH_CALLS, MAX_IN_FLIGHT}) {
    queue_.adopt(std::move(session));
}

// Bad input is done from the start and stays out of the queue, but it still takes its place in
// entries_, so its message comes out in turn. The tag is counted from the start of the run: with
// first_ at 10 and three entries after the push it is 12, and at(12) finds entries_[2]. Popping an
// entry raises first_ by one, so tags given earlier stay right.
void Pipeline::add(Entry e) {
    e.done = !e.message.empty();
    entries_.push_back(std::move(e));
    const Entry& added = entries_.back();
    if (!added.done) queue_.push(first_ + entries_.size() - 1, added.request.call);
}

// Blank lines and comments leave no entry, though run has already counted them, so the numbers in
// messages match the input.
void Pipeline::add_line(std::size_t number, const std::string& line, bool too_long) {
    Entry e;
    e.line = number;
    if (too_long) {
        e.message = "longer than " + std::to_string(MAX_LINE_BYTES) + " bytes";
    } else if (std::string bad = split_words(line, words_); !bad.empty()) {
        e.message = bad;
    } else if (words_.empty() || words_[0][0] == '#') {
        return;
    } else {
        e.message = read_request(words_, options_, e.request);
    }
    add(std::move(e));
}

// The split here only looks for control characters and its parts are dropped: the call is read
// from the arguments as given, so one with a blank inside stays one argument. The entry's line
// stays 0, which marks the command line.
void Pipeline::add_words(const std::vector<std::string>& words) {
    Entry e;
    for (const std::string& w : words) {
        std::vector<std::string> parts;
        if (std::string bad = split_words(w, parts); !bad.empty()) {
            e.message = "argument '" + host::escape_text(w, "", 60) + "': " + bad;
            break;
        }
    }
    if (e.message.empty()) e.message = read_request(words, options_, e.request);
    add(std::move(e));
}

void Pipeline::collect() {
    std::size_t tag;
    host::CallResult r;
    while (queue_.take(tag, r)) {
        // The entry is still there, since print_ready removes only entries that are done.
        at(tag).result = std::move(r);
        at(tag).done = true;
    }
}

// Prints the outcomes that are known, in input order. False when kavhost
// cannot go on.
bool Pipeline::print_ready() {
    while (!entries_.empty() && entries_.front().done) {
        Entry& e = entries_.front();
        bool go_on = true;
        if (e.message.empty()) {
            const Printer::Printed printed = printer_.print_result(e.line, e.request, e.result, options_.flags);
            go_on = printed != Printer::Printed::HostFailed;
            // The count is raised before it is compared, so a limit of 0 is not met at the first
            // fault and means no limit; with a limit of 3 the third fault stops the run, after its
            // message is out.
            if (printed == Printer::Printed::ModuleFault && ++faults_ == options_.max_faults) {
                over_budget_ = true;
                go_on = false;
            }
        } else {
            printer_.bad_input(e.line, e.message);
        }
        if (!go_on) stopped_at_ = shown_line(e.line);
        entries_.pop_front();
        ++first_;
        if (!go_on || std::ferror(stdout)) return go_on && printer_.flushed();
    }
    return stopped_at_ == 0;
}

int Pipeline::run(bool from_input) {
    host::LineReader input(0, MAX_LINE_BYTES);
    bool input_open = from_input;  // more lines may come
    bool input_error_told = false;
    std::size_t number = 0;
    std::string line;
    for (;;) {
        bool too_long = false;
        // The room is tested before next is called, so no line is taken from the input and then
        // dropped. A full buffer stops the reading until output catches up.
        while (input_open && entries_.size() < MAX_AHEAD && input.next(line, too_long))
            add_line(++number, line, too_long);
        if (input_open && input.exhausted()) input_open = false;

        collect();
        // True when no further line can be added for now: the input is closed or at its end, the
        // buffer is full, or a read would wait.
        const bool input_quiet =
            !input_open || entries_.size() >= MAX_AHEAD || input.at_end() || !input.ready();
        if (stopped_at_ == 0 && !queue_.send(input_quiet)) {
            // No driver came up: what is known is printed, the rest not run.
            stopped_at_ = shown_line(at(queue_.first_unsent()).line);
            print_ready();
            break;
        }
        if (!print_ready()) break;
        if (!input_open && entries_.empty()) break;

        // Standard output is flushed before the wait, so results already known don't sit in the
        // buffer while kavhost sleeps.
        if (!printer_.flushed()) return printer_.status();
        // At the end of input the descriptor keeps reporting that it is ready, so watching it
        // would turn the wait into a busy loop.
        const bool watch_input = input_open && !input.at_end() && entries_.size() < MAX_AHEAD;
        if (queue_.wait(watch_input ? 0 : -1)) input.fill();
        // The error stays set on later rounds, hence the flag. Lines read before it still run.
        if (input.error() != 0 && !input_error_told) {
            printer_.complain(ExitStatus::HOST_FAILED,
                              std::string("cannot read standard input: ") + std::strerror(input.error()));
            input_error_told = true;
        }
    }
    if (over_budget_) {
        std::fflush(stdout);
        if (!from_input) {
            std::fprintf(stderr, "kavhost: stopped after %zu module fault%s (--max-faults)\n", faults_,
                         faults_ == 1 ? "" : "s");
        } else {
            // The lines after the last one run: those read, and the rest of
            // the input (not waited for on a terminal).
            const std::size_t read = number - stopped_at_;
            const bool terminal = isatty(0);
            const std::size_t rest = terminal ? 0 : input.count_rest();
            std::fprintf(stderr,
                         "kavhost: stopped at line %zu after %zu module fault%s (--max-faults); %zu%s line%s after it "
                         "were not run\n",
                         stopped_at_, faults_, faults_ == 1 ? "" : "s", read + rest, terminal ? " read" : "",
                         read + rest == 1 ? "" : "s");
        }
    } else if (stopped_at_ != 0) {
        std::fprintf(stderr, "kavhost: stopped at line %zu; the lines after it were not run\n", stopped_at_);
    }
    // The last flush comes before the status is read, so a failed write still counts in it.
    printer_.flushed();
    return printer_.status();
}

}  // namespace kav::kavhost
