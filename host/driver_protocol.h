// The line protocol between a native program and the 32-bit driver that
// runs the library in the 32-bit test host (under qemu-i386 where the
// machine cannot run 32-bit code itself).
//
//   request                                       reply
//   identity                                      identity TAG|VERSION|RELEASE|REVISION|DATE|NAME
//   call SLOT X Y COUNT FLAGS CW UNREADABLE       result STATUS RESULT FLAGS SW CW SERVICES FAULT
//   memcheck full|quick                           memcheck full|quick
//   batch N, then N call lines                    N result lines, in the order of the calls
//
// X, Y and RESULT are the 16 hex digits of a double's bits; FLAGS two hex
// digits; CW and SW four; COUNT and STATUS decimal; UNREADABLE 1 when the
// second argument's pointer must be unreadable; SERVICES the number of host
// services entered; FAULT the rest of the line, "-" when there is none.
// A request the driver cannot read is answered with "error MESSAGE" (within
// a batch, in the place of that call's result).
//
// memcheck chooses how much host memory the driver's test host compares
// after each call: the whole arena (full, the default) or the windows around
// the records a call may touch (quick; see TestHost::set_full_memory_check).
//
// batch saves the round trip per call: the driver reads all N call lines
// before it runs any of them and writes all N replies at once, so a caller
// may write a whole batch before it reads a reply without either side
// blocking on a full pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kav::host {

struct WireCall {
    unsigned slot = 0;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::int32_t arg_count = 2;
    std::uint8_t flags = 0;
    std::uint16_t cw = 0x1372;
    bool y_unreadable = false;
};

struct WireResult {
    std::int32_t status = 0;
    std::uint64_t result = 0;
    std::uint8_t flags = 0;
    std::uint16_t status_word = 0;
    std::uint16_t control_word = 0;
    unsigned services = 0;
    std::string fault;  // empty when none
};

struct WireIdentity {
    std::string tag, version, release, revision, build_date, name;
};

std::string format_call(const WireCall& call);
bool parse_batch(const std::string& line, std::size_t& count);
bool parse_call(const std::string& line, WireCall& call);
std::string format_result(const WireResult& result);
bool parse_result(const std::string& line, WireResult& result);
std::string format_identity(const WireIdentity& identity);
bool parse_identity(const std::string& line, WireIdentity& identity);

}  // namespace kav::host
