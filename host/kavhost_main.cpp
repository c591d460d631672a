// kavhost: loads the module as the host system does and evaluates calls.
//
//   kavhost [options] FUNCTION ARG...      one call
//   kavhost [options]                      one call per line of standard input
//
// Options:
//   --native[=PATH]   use the native library (default: the one built with kavhost)
//   --dll=PATH        use this kavwumod.dll (default: the one built with kavhost)
//   --driver=PATH     the 32-bit driver that runs the DLL
//   --cw=HEX          the control word in force at each call (default 1372)
//   --flags=HEX       the argument block's flags byte before each call
//   --quiet           do not print the module's identity
//
// Functions: abs ceil floor snap int mod recip round sign sqrt trunc_len.
// Arguments are decimal or hexadecimal floating-point numbers, inf, -inf,
// nan, or raw bits written bits:7FF0000000000001. Put -- before a first
// argument that starts with a minus sign.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/function_table.h"
#include "frame/status.h"
#include "host/session.h"

namespace {

using kav::host::ModuleSession;
using kav::host::WireCall;
using kav::host::WireResult;

struct FunctionInfo {
    const char* name;
    unsigned slot;
    int min_args;
    int max_args;
};

constexpr FunctionInfo FUNCTIONS[] = {
    {"abs", kav::SLOT_ABS, 1, 1},       {"ceil", kav::SLOT_CEIL, 1, 1},   {"floor", kav::SLOT_FLOOR, 1, 1},
    {"snap", kav::SLOT_SNAP, 1, 1},     {"int", kav::SLOT_INT, 1, 1},     {"mod", kav::SLOT_MOD, 2, 2},
    {"recip", kav::SLOT_RECIP, 1, 1},   {"round", kav::SLOT_ROUND, 1, 2}, {"sign", kav::SLOT_SIGN, 1, 1},
    {"sqrt", kav::SLOT_SQRT, 1, 1},     {"trunc_len", kav::SLOT_TRUNC_LEN, 2, 2},
};

const FunctionInfo* find_function(const std::string& name) {
    for (const FunctionInfo& f : FUNCTIONS)
        if (name == f.name) return &f;
    return nullptr;
}

bool parse_number(const std::string& text, std::uint64_t& bits) {
    if (text.rfind("bits:", 0) == 0) {
        std::string hex = text.substr(5);
        if (hex.empty() || hex.size() > 16) return false;
        auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
        return ec == std::errc() && end == hex.data() + hex.size();
    }
    if (text.empty()) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    std::memcpy(&bits, &value, 8);
    return true;
}

const char* status_name(std::int32_t status) {
    switch (status) {
    case kav::RC_OK: return "RC_OK";
    case kav::RC_MISSING_OPERAND: return "RC_MISSING_OPERAND";
    case kav::RC_INVALID_ARGUMENT: return "RC_INVALID_ARGUMENT";
    default: return "unknown status";
    }
}

std::string shortest(std::uint64_t bits) {
    if ((bits & 0x7FF0'0000'0000'0000) == 0x7FF0'0000'0000'0000) return "missing";
    double value;
    std::memcpy(&value, &bits, 8);
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end);
}

struct Options {
    bool native = false;
    std::string native_path = KAV_DEFAULT_NATIVE;
    std::string dll_path = KAV_DEFAULT_DLL;
    std::string driver_path = KAV_DEFAULT_DRIVER;
    std::uint16_t cw = 0x1372;
    std::uint8_t flags = 0;
    bool quiet = false;
};

// Evaluates one call written as words; prints the result or a message.
// Returns false for bad input.
bool evaluate(ModuleSession& session, const Options& options, const std::vector<std::string>& words) {
    const FunctionInfo* f = find_function(words[0]);
    if (f == nullptr) {
        std::fprintf(stderr, "kavhost: unknown function '%s' (functions: abs ceil floor snap int mod recip round sign "
                             "sqrt trunc_len)\n", words[0].c_str());
        return false;
    }
    int count = static_cast<int>(words.size()) - 1;
    if (count < f->min_args || count > f->max_args) {
        if (f->min_args == f->max_args)
            std::fprintf(stderr, "kavhost: %s takes %d argument%s, not %d\n", f->name, f->min_args,
                         f->min_args == 1 ? "" : "s", count);
        else
            std::fprintf(stderr, "kavhost: %s takes %d or %d arguments, not %d\n", f->name, f->min_args, f->max_args,
                         count);
        return false;
    }
    WireCall call;
    call.slot = f->slot;
    call.cw = options.cw;
    call.flags = options.flags;
    std::uint64_t* operands[2] = {&call.x, &call.y};
    for (int i = 0; i < count; ++i) {
        if (!parse_number(words[i + 1], *operands[i])) {
            std::fprintf(stderr, "kavhost: '%s' is not a number (argument %d of %s)\n", words[i + 1].c_str(), i + 1,
                         f->name);
            return false;
        }
    }
    call.arg_count = count;
    call.y_unreadable = count == 1 && kav::host::is_block_slot(f->slot);

    WireResult r = session.call(call);
    std::string text = words[0] + "(";
    for (int i = 0; i < count; ++i) text += (i ? ", " : "") + words[i + 1];
    text += ")";
    std::printf("%s = %s  0x%016" PRIX64 "  %s", text.c_str(), shortest(r.result).c_str(), r.result,
                status_name(r.status));
    if (kav::host::is_block_slot(f->slot) && r.flags != options.flags) std::printf("  flags 0x%02X", r.flags);
    std::printf("\n");
    if (!r.fault.empty()) std::printf("  fault: %s\n", r.fault.c_str());
    std::fflush(stdout);
    return true;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kavhost [--native[=PATH] | --dll=PATH] [--driver=PATH] [--cw=HEX] [--flags=HEX] [--quiet] "
                 "[--] [FUNCTION ARG...]\n"
                 "functions: abs ceil floor snap int mod recip round sign sqrt trunc_len\n"
                 "without a function, one call per line is read from standard input\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> words;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!options_done && a == "--") {
            options_done = true;
        } else if (!options_done && a.rfind("--", 0) == 0 && words.empty()) {
            if (a == "--native") {
                options.native = true;
            } else if (a.rfind("--native=", 0) == 0) {
                options.native = true;
                options.native_path = a.substr(9);
            } else if (a.rfind("--dll=", 0) == 0) {
                options.dll_path = a.substr(6);
            } else if (a.rfind("--driver=", 0) == 0) {
                options.driver_path = a.substr(9);
            } else if (a.rfind("--cw=", 0) == 0) {
                options.cw = static_cast<std::uint16_t>(std::strtoul(a.c_str() + 5, nullptr, 16));
            } else if (a.rfind("--flags=", 0) == 0) {
                options.flags = static_cast<std::uint8_t>(std::strtoul(a.c_str() + 8, nullptr, 16));
            } else if (a == "--quiet") {
                options.quiet = true;
            } else if (a == "--help") {
                usage();
                return 0;
            } else {
                std::fprintf(stderr, "kavhost: unknown option '%s'\n", a.c_str());
                return usage();
            }
        } else {
            words.push_back(a);
        }
    }

    std::string error;
    std::unique_ptr<ModuleSession> session =
        options.native ? kav::host::open_in_process(options.native_path, error)
                       : kav::host::open_driver(options.driver_path, options.dll_path, KAV_QEMU, error);
    if (!session) {
        std::fprintf(stderr, "kavhost: cannot load the module: %s\n", error.c_str());
        return 1;
    }
    if (!options.quiet) {
        kav::host::WireIdentity id = session->identity();
        std::printf("%s: %s version %s, release %s, revision %s, built %s, descriptor %s\n",
                    options.native ? options.native_path.c_str() : options.dll_path.c_str(), id.tag.c_str(),
                    id.version.c_str(), id.release.c_str(), id.revision.c_str(), id.build_date.c_str(),
                    id.name.c_str());
    }

    if (!words.empty()) return evaluate(*session, options, words) ? 0 : 1;

    bool all_good = true;
    for (std::string line; std::getline(std::cin, line);) {
        std::vector<std::string> w = split(line);
        if (w.empty() || w[0][0] == '#') continue;
        all_good = evaluate(*session, options, w) && all_good;
    }
    return all_good ? 0 : 1;
}
