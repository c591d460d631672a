/*
 * Runs the stored cases through a driver and compares each answer bit for bit with what the case
 * expects. cases loads them into one vector, and a case's index there is its tag in the queue, so
 * an answer leads straight back to its expected values. run_verify refuses to start on too few
 * cases, then sends, takes and waits until the queue is idle, the driver fails or the fault budget
 * is spent. The summary and the exit status also account for cases left without an answer.
 */
#include "host/kavhost/verify.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/functions.h"
#include "host/call_queue.h"
#include "host/kavhost/cases.h"
#include "host/kavhost/pipeline.h"
#include "host/test_host.h"

namespace kav::kavhost {

namespace {

using host::ExitStatus;

struct Expected {
    std::string where;  // the case's file:line and name
    host::Call call;
    std::uint64_t result;
    std::int32_t status;
    std::uint8_t flags_after;
};

// All 16 digits are written, leading zeros included, so two values line up when compared.
std::string bits_text(std::uint64_t bits) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIX64, bits);
    return text;
}

// Operands are written as raw bits, so the exact call can be given to kavhost again: abs of 1
// reads abs(bits:3FF0000000000000). A slot without a function shows as "?".
std::string call_text(const host::Call& c) {
    const kav::FunctionInfo* f = kav::function_at(c.slot);
    std::string text = std::string(f ? f->name : "?") + "(bits:" + bits_text(c.x);
    if (kav::is_block_slot(c.slot) && c.arg_count >= 2) text += ", bits:" + bits_text(c.y);
    return text + ")";
}

// An empty vector after a complaint means that loading failed. The folder is handed back for the
// messages of run_verify.
std::vector<Expected> cases(Printer& printer, std::string& folder) {
    std::vector<Expected> all;
    std::vector<cases::Case> read;
    std::string error;
    folder = cases_folder(error);
    if (folder.empty() || !load_cases(folder, read, error)) {
        printer.complain(ExitStatus::HOST_FAILED, "verify: cannot read the cases: " + error);
        return all;
    }
    // The test host's missing value stands for the cases' "missing".
    for (const cases::Case& c : read)
        all.push_back({c.label(), c.call, c.result_with(host::DEFAULT_MISSING), c.status, c.flags_after});
    return all;
}

}  // namespace

int run_verify(const Options& options, Printer& printer, std::unique_ptr<host::ModuleSession> session) {
    std::string folder;
    const std::vector<Expected> all = cases(printer, folder);
    // Both tests are needed: the status may have been raised before this call, and an empty set
    // that loaded without error goes on to the count below.
    if (printer.status() != 0 && all.empty()) return printer.status();
    // Fewer cases than kavhost was built with: the files are missing or cut
    // short, and a pass would mean less than it says.
    if (all.size() < built_case_count()) {
        printer.complain(ExitStatus::HOST_FAILED,
                         "verify: found " + std::to_string(all.size()) + " cases in " + folder + ", fewer than the " +
                             std::to_string(built_case_count()) +
                             " kavhost was built with: the case files are missing or cut short; nothing was run");
        return printer.status();
    }
    host::CallQueue queue([&] { return open_session(options, printer); }, {256, 1024});
    queue.adopt(std::move(session));
    // The whole set is queued before anything is sent. The vector doesn't change afterwards, so
    // the tags stay valid indexes.
    for (std::size_t i = 0; i < all.size(); ++i) queue.push(i, all[i].call);
    std::size_t differ = 0, faults = 0, done = 0, tag;
    bool host_failed = false;
    host::CallResult r;
    // The budget is tested only between rounds, while the inner loop takes the answers that are
    // ready, so faults can pass the limit. That is why the tests use < and >= and not equality. A
    // limit of 0 means none.
    while (!queue.idle() && !host_failed && (options.max_faults == 0 || faults < options.max_faults)) {
        // No more calls will be added, so the queue is told that the input is quiet. False means
        // that no driver came up, which open_session has already reported.
        if (!queue.send(true)) break;
        while (!host_failed && queue.take(tag, r)) {
            ++done;
            const Expected& e = all[tag];
            std::string why;
            if (r.failure == host::CallFailure::Protocol || r.failure == host::CallFailure::Ended ||
                r.failure == host::CallFailure::Timeout) {
                printer.complain(ExitStatus::HOST_FAILED, "verify: " + e.where + ": " + call_text(e.call) + ": " + r.fault);
                host_failed = true;
                // The inner loop's condition then ends it. This case is counted in done, so it
                // appears neither as differing nor as not run.
                continue;
            }
            if (r.failure != host::CallFailure::None || !r.fault.empty()) {
                why = "module fault: " + r.fault;
                // A fault counts here and in differ; a plain difference counts only in differ and
                // doesn't use up --max-faults.
                ++faults;
            } else if (r.result != e.result || r.status != e.status || r.flags != e.flags_after) {
                // Comparing bits and not doubles tells -0 from 0 and lets a NaN equal itself.
                char text[160];
                std::snprintf(text, sizeof text, "result %s, status 0x%X, flags %02X where the case has %s, 0x%X, %02X",
                              bits_text(r.result).c_str(), static_cast<unsigned>(r.status), r.flags,
                              bits_text(e.result).c_str(), static_cast<unsigned>(e.status), e.flags_after);
                why = text;
            }
            if (!why.empty()) {
                ++differ;
                printer.complain(ExitStatus::MODULE_FAULT, "verify: " + e.where + ": " + call_text(e.call) + ": " + why);
            }
        }
        if (!queue.idle() && !host_failed) queue.wait();
    }
    // Calls sent but not answered count as not run: 1000 cases with 990 answers leave 10.
    const std::size_t not_run = all.size() - done;
    const bool over_budget = options.max_faults != 0 && faults >= options.max_faults;
    const std::string built =
        all.size() != built_case_count() ? "; kavhost was built with " + std::to_string(built_case_count()) : "";
    // The temporary string behind c_str() lives until the end of the whole printf call, so its
    // pointer is good here.
    std::printf("verify: %zu cases of %s (conformance tables and worst cases%s), %zu differ%s%s\n", all.size(),
                folder.c_str(), built.c_str(), differ,
                not_run ? (", " + std::to_string(not_run) + " not run").c_str() : "",
                over_budget ? " (stopped at --max-faults)" : "");
    // Cases left over for a reason other than the budget mean that the host could not finish, so
    // the run must not end with status 0.
    if (not_run && !over_budget) printer.note(ExitStatus::HOST_FAILED);
    printer.flushed();
    return printer.status();
}

}  // namespace kav::kavhost
