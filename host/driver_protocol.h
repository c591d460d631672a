// The line protocol between kavhost (or another native program) and a
// driver: kavdrive32, which runs the 32-bit library in the 32-bit test host
// (under qemu-i386 where the machine cannot run 32-bit code itself), or
// kavdrive, which runs the native library in the native test host.
//
// The driver speaks on a descriptor of its own (--protocol-fd=N; standard
// output when it is run by hand), so that what module code writes to its
// standard output is not taken for a reply. It speaks first:
//
//   hello                    before it opens the module
//   note MESSAGE             what its worker runs without (no system-call
//                            filter), any number, before ready
//   ready                    the module is loaded, bound and its table built
//   refused MESSAGE          the module file was refused; the driver ends
//   fault MESSAGE            the module failed while starting; the driver ends
//   error MESSAGE            the driver was started wrongly; it ends
//
// then answers requests, one line each:
//
//   request                                       reply
//   identity                                      identity TAG|VERSION|RELEASE|REVISION|DATE|NAME
//   call ID SLOT X Y COUNT FLAGS CW UNREADABLE    result ID STATUS RESULT FLAGS SW CW SERVICES FAULT
//   memcheck full|quick                           memcheck full|quick
//   batch N, then N call lines                    N replies, in the order of the calls
//
// ID is a decimal number from 0 to 2^32-1 that the caller chooses for each
// call and the reply repeats: a reply whose id is not that of the call due
// next (a repeated reply, a line that module code wrote) puts the driver
// out of step, and the caller stops it. SLOT is a function's slot
// (catalog/functions.h); X, Y and RESULT are exactly 16 hex digits (a
// double's bits); FLAGS exactly two; CW and SW exactly four; COUNT and
// STATUS decimal 32-bit integers; UNREADABLE 1 when the second argument's
// pointer must be unreadable, else 0; SERVICES the number of host services
// entered; FAULT the faults the test host saw in the call, "-" when there
// were none. Fields are separated by one blank. Identity texts have every
// byte outside printable ASCII, and '|' and '\', written as \xNN.
//
// A request the driver cannot read is answered with "error MESSAGE"; a call
// it cannot read with "error ID MESSAGE" (ID "-" when even the id cannot be
// read), in the place of that call's reply. A call that lost the driver's
// worker (a signal, a system call, a hang, the worker's end, words module
// code wrote to the worker's reply channel) is answered with
// "fault ID MESSAGE", naming what happened and, for a signal, the code
// address (relative to the image when it lies inside it), after the
// replies of the batch's earlier calls. The driver names the call its worker
// was at, or the call before it when the worker met the damage laying out the
// next one. Nothing else is ever written, and nothing but the driver writes
// here: module code runs in the worker, which holds no descriptor of this.
//
// The calls are run by a worker (worker.h), a copy of the driver made by
// fork that starts the module; module code never runs in the driver. After
// a fault, or a result that may have left the worker damaged (one with a
// fault of the test host's, or an unknown status), the driver answers
// nothing more of that batch, drops every request up to a line
// "resume WORD", says "ready WORD" and serves what follows with a new
// worker, in the state before any call. The word (kavhost's is the id of
// the next call it will send) tells that "ready" from any line said before
// it. "quit" asks for a new worker, to the same effect.
//
// memcheck chooses how much host memory the driver's test host compares
// after each call: the whole arena (full, the default) or the windows around
// the records a call may touch (quick; see TestHost::set_full_memory_check).
//
// batch saves the round trip per call: the driver reads all N call lines
// before it runs any of them, runs them in chunks of up to 256 in its worker
// and writes the replies of each chunk at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/call.h"

namespace kav::host {

// The most calls in one batch.
inline constexpr std::size_t MAX_BATCH = 65536;
// The descriptor kavhost gives a driver for the protocol, and the one that
// holds the module file's bytes as kavhost read them (the driver then opens
// /proc/self/fd/4 and calls it by the file's own name, --module-name).
inline constexpr int PROTOCOL_FD = 3;
inline constexpr int MODULE_FD = 4;
// The longest request line a driver reads.
inline constexpr std::size_t MAX_REQUEST_BYTES = 1024;
// The longest fault text a result line carries, escaped.
inline constexpr std::size_t MAX_FAULT_TEXT = 1000;

struct WireIdentity {
    std::string tag, version, release, revision, build_date, name;
};

// The number that ties a call's reply to its request.
using CallId = std::uint32_t;

std::string format_call(CallId id, const Call& call);
// Strict readers: false with a message naming the field that is wrong.
// `id_read` says whether the call's id could be read all the same.
bool parse_call(std::string_view line, CallId& id, bool& id_read, Call& call, std::string& error);
bool parse_batch(std::string_view line, std::size_t& count, std::string& error);
std::string format_result(CallId id, const CallResult& result);
bool parse_result(std::string_view line, CallId& id, CallResult& result);
bool parse_call_id(std::string_view text, CallId& id);
// "KIND ID MESSAGE" ("fault", "error"), the id "-" when there is none
// (`id_given` false). False when the line is not one.
bool parse_call_reply(std::string_view line, const char* kind, CallId& id, bool& id_given, std::string& message);
std::string format_identity(const WireIdentity& identity);
bool parse_identity(std::string_view line, WireIdentity& identity);

// `text` with every byte outside printable ASCII, and those in `also`,
// written as \xNN, cut to `limit` bytes of input.
std::string escape_text(std::string_view text, std::string_view also = "", std::size_t limit = 200);

}  // namespace kav::host
