/*
 * Collects system call rules in a list and turns them into a classic BPF program that seccomp can
 * run. The rule methods only append; program() emits the architecture check, the number check and
 * then one block per rule in the order added. A block returns on each path through it, so the
 * first rule for a number decides that call and a later one for the same number is not reached.
 */
#include "host/syscall_filter.h"

#include <linux/audit.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kav::host {

namespace {

// The x32 ABI's calls are x86-64 numbers with this bit set.
constexpr std::uint32_t X32_SYSCALL_BIT = 0x40000000;

sock_filter load(std::uint32_t offset) { return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter give(std::uint32_t action) { return BPF_STMT(BPF_RET | BPF_K, action); }
sock_filter jump(std::uint16_t op, std::uint32_t k, std::uint8_t taken, std::uint8_t not_taken) {
    return BPF_JUMP(BPF_JMP | op | BPF_K, k, taken, not_taken);
}

constexpr std::uint32_t NUMBER = offsetof(seccomp_data, nr);
constexpr std::uint32_t ARCH = offsetof(seccomp_data, arch);
// The low word of an argument (little-endian).
constexpr std::uint32_t arg_low(unsigned arg) {
    // Arguments are 64 bits wide, hence the step of 8: argument 1 lies 8 bytes past the start of
    // args.
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * arg);
}

}  // namespace

std::uint32_t native_audit_arch() {
#if defined(__i386__)
    return AUDIT_ARCH_I386;
#elif defined(__x86_64__)
    return AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    return AUDIT_ARCH_AARCH64;
#else
#error "no audit architecture for this processor"
#endif
}

SyscallFilter::SyscallFilter(std::uint32_t arch, std::uint32_t foreign) : arch_(arch), foreign_(foreign) {}

void SyscallFilter::allow(int number) { rules_.push_back({number, -1, false, {}}); }

void SyscallFilter::allow_if_arg_in(int number, unsigned arg, std::initializer_list<std::uint32_t> values) {
    rules_.push_back({number, static_cast<int>(arg), false, values});
}

void SyscallFilter::allow_if_arg_clear(int number, unsigned arg, std::uint32_t bits) {
    rules_.push_back({number, static_cast<int>(arg), true, {bits}});
}

std::vector<sock_filter> SyscallFilter::program(std::uint32_t action) const {
    std::vector<sock_filter> p;
    p.push_back(load(ARCH));
    p.push_back(jump(BPF_JEQ, arch_, 1, 0));
    p.push_back(give(foreign_));
    p.push_back(load(NUMBER));
    if (arch_ == AUDIT_ARCH_X86_64) {
        p.push_back(jump(BPF_JGE, X32_SYSCALL_BIT, 0, 1));
        p.push_back(give(foreign_));
    }
    // Each rule: a block that, unless the number is its own, is jumped over;
    // the number is loaded again after a block that loads an argument.
    for (const Rule& r : rules_) {
        std::vector<sock_filter> block;
        if (r.arg < 0) {
            block.push_back(give(SECCOMP_RET_ALLOW));
        } else {
            block.push_back(load(arg_low(static_cast<unsigned>(r.arg))));
            if (r.clear) {
                // If any of the bits is set, control falls through to the action; if none is, it
                // skips to the allow.
                block.push_back(jump(BPF_JSET, r.values[0], 0, 1));
                block.push_back(give(action));
                block.push_back(give(SECCOMP_RET_ALLOW));
            } else {
                const auto n = static_cast<std::uint8_t>(r.values.size());
                // A match must land on the allow behind the action: with three values the offsets
                // are 3, 2 and 1. An empty list leaves only the action.
                for (std::uint8_t i = 0; i < n; ++i) block.push_back(jump(BPF_JEQ, r.values[i], static_cast<std::uint8_t>(n - i), 0));
                block.push_back(give(action));
                block.push_back(give(SECCOMP_RET_ALLOW));
            }
        }
        // Jumping over a block also skips its argument load, so the number is still in the
        // accumulator for the next rule. The offset has 8 bits, so a block must stay within 255
        // instructions.
        p.push_back(jump(BPF_JEQ, static_cast<std::uint32_t>(r.number), 0, static_cast<std::uint8_t>(block.size())));
        p.insert(p.end(), block.begin(), block.end());
    }
    p.push_back(give(action));
    return p;
}

int install_filter(const std::vector<sock_filter>& program, unsigned flags, std::string& error) {
    sock_fprog prog{};
    prog.len = static_cast<unsigned short>(program.size());
    prog.filter = const_cast<sock_filter*>(program.data());
    // The kernel accepts this only with no_new_privs set or CAP_SYS_ADMIN held, which the caller
    // must arrange first.
    const long fd = syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &prog);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    return static_cast<int>(fd);
}

}  // namespace kav::host
