// The line protocol between a native program and the 32-bit driver that
// runs the library in the 32-bit test host (under qemu-i386 where the
// machine cannot run 32-bit code itself).
//
//   request                                       reply
//   identity                                      identity TAG|VERSION|RELEASE|REVISION|DATE|NAME
//   call SLOT X Y COUNT FLAGS CW UNREADABLE       result STATUS RESULT FLAGS SW CW SERVICES FAULT
//
// X, Y and RESULT are the 16 hex digits of a double's bits; FLAGS two hex
// digits; CW and SW four; COUNT and STATUS decimal; UNREADABLE 1 when the
// second argument's pointer must be unreadable; SERVICES the number of host
// services entered; FAULT the rest of the line, "-" when there is none.
// A request the driver cannot read is answered with "error MESSAGE".
#pragma once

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
bool parse_call(const std::string& line, WireCall& call);
std::string format_result(const WireResult& result);
bool parse_result(const std::string& line, WireResult& result);
std::string format_identity(const WireIdentity& identity);
bool parse_identity(const std::string& line, WireIdentity& identity);

}  // namespace kav::host
