// Seccomp filters, written as rules and made into a BPF program: the driver's
// worker holds its own module code with them (worker.cpp), and kavhost holds
// an emulator that runs a driver (emulator_jail.h).
//
// A program checks the architecture first (a 32-bit process can far-jump into
// 64-bit code, a 64-bit one can use int 0x80, and an x86-64 number with the
// x32 bit is another call again: all of them are foreign), then the rules in
// order; a call no rule allows gets the default action.
#pragma once

#include <linux/filter.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kav::host {

class SyscallFilter {
public:
    // `arch`: the audit architecture calls must come from; `foreign`: the
    // action for any other.
    SyscallFilter(std::uint32_t arch, std::uint32_t foreign);

    void allow(int number);
    // Allowed when argument `arg` (its low 32 bits) is one of `values`.
    void allow_if_arg_in(int number, unsigned arg, std::initializer_list<std::uint32_t> values);
    // Allowed when argument `arg` has none of `bits` set.
    void allow_if_arg_clear(int number, unsigned arg, std::uint32_t bits);

    // The program, every call no rule allows getting `action`.
    std::vector<sock_filter> program(std::uint32_t action) const;

private:
    struct Rule {
        int number;
        int arg;  // -1: none
        bool clear;
        std::vector<std::uint32_t> values;
    };
    std::uint32_t arch_, foreign_;
    std::vector<Rule> rules_;
};

// Installs `program` on this process and every child it makes; `flags` as
// seccomp(2) takes them. Returns the listener descriptor with
// SECCOMP_FILTER_FLAG_NEW_LISTENER, else 0; -1 with the reason in `error`.
int install_filter(const std::vector<sock_filter>& program, unsigned flags, std::string& error);

// This build's own audit architecture.
std::uint32_t native_audit_arch();

}  // namespace kav::host
