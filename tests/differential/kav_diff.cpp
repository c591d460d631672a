// kav_diff: differential runs of the module against the reference model,
// on several vehicles side by side.
//
//   kav_diff [--calls=N] [--seed=S] [--start=I] [--slot=K] [--jobs=J]
//            [--x87[=LIB]] [--soft[=LIB]] [--dll[=DLL]] [--aarch64[=DRIVER]]
//            [--driver=PATH] [--emulator=PROGRAM] [--aarch64-emulator=PROGRAM]
//            [--full-check-every=N] [--max-reports=N] [--progress=SECONDS]
//   kav_diff --worst-cases=FILE|DIR [...] [vehicles as above]
//   kav_diff --harvest=K [--slot=K] [--seed=S] [--start=I] [--calls=N]
//   kav_diff --complete < LINES
//
// Calls I to I+N-1 of the run with seed S (see generators.h) go to every
// vehicle under the host's usual control word (0x1372: invalid operation,
// zero divide and overflow unmasked). On each vehicle each call must agree
// with the reference in result bits, status and flags byte, be free of
// faults, leave the control word that its arithmetic model leaves, and
// enter the two host services exactly when the reference's stored-length
// truncation reaches them; a second operand that the reference does not
// read lies on an unreadable page. Where there are several vehicles, their
// results are also compared with each other.
//
// Vehicles (without any, --x87 --soft):
//   --x87, --soft   the native library of that model, in this process
//   --dll           kavwumod.dll (x87) in the 32-bit test host, through
//                   kavdrive32 (under qemu-i386 where the machine needs it)
//   --aarch64       the aarch64 build (soft), through its driver under
//                   qemu-aarch64; it computes, the comparison runs here
//
// --worst-cases replays case files (a folder: its *.cases; cases/worst/ the
// worst cases, cases/conformance/ the tables) instead of generated calls,
// and also holds the reference to each file's recorded outcome. --harvest prints, in the files' format, the K calls of the run
// per slot that came nearest to a rounding boundary (see reference.h);
// --complete reads case lines with or without their outcome and prints them
// with the reference's.
//
// Exit status: 0 when every call agreed, 1 on any mismatch or fault, 2 when
// the run could not start.
#include <dirent.h>
#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/differential/diff_options.h"
#include "tests/differential/run.h"
#include "tests/differential/worst_case_tools.h"

namespace {

using kav::diff::LAST_SLOT;
using kav::diff::MAX_VEHICLES;
using kav::diff::Options;
using kav::diff::VehicleSpec;
using kav::test::Model;

int usage() {
    std::fprintf(stderr,
                 "usage: kav_diff [--calls=N] [--seed=S] [--start=I] [--slot=1..11] [--jobs=J]\n"
                 "                [--x87[=LIB]] [--soft[=LIB]] [--dll[=DLL]] [--aarch64[=DRIVER]]\n"
                 "                [--driver=PATH] [--emulator=PROGRAM] [--aarch64-emulator=PROGRAM]\n"
                 "                [--worst-cases=FILE|DIR]... [--full-check-every=N] [--max-reports=N]\n"
                 "                [--progress=SECONDS]\n"
                 "       kav_diff --harvest=K [--slot=1..11] [--seed=S] [--start=I] [--calls=N]\n"
                 "       kav_diff --complete < LINES\n");
    return 2;
}

bool parse_number(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 0);
    return errno == 0 && end != text && *end == '\0';
}

bool load_worst_cases(Options& o) {
    for (const std::string& path : o.worst_case_paths) {
        std::string error;
        if (!kav::cases::read_cases(path, o.worst_cases, error)) {
            std::fprintf(stderr, "kav_diff: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string driver = KAV_DIFF_DEFAULT_DRIVER, emulator = KAV_DIFF_EMULATOR;
    std::string aarch64_emulator = KAV_DIFF_AARCH64_EMULATOR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value_of = [&a](const char* name) -> const char* {
            const std::size_t n = std::strlen(name);
            return a.compare(0, n, name) == 0 ? a.c_str() + n : nullptr;
        };
        // --name or --name=VALUE
        auto vehicle = [&a](const char* name, const char* fallback, std::string& value) {
            const std::string flag = std::string("--") + name;
            if (a == flag) {
                value = fallback;
                return true;
            }
            if (a.compare(0, flag.size() + 1, flag + "=") == 0) {
                value = a.substr(flag.size() + 1);
                return true;
            }
            return false;
        };
        std::uint64_t n = 0;
        const char* v = nullptr;
        std::string path;
        if ((v = value_of("--calls="))) {
            if (!parse_number(v, o.calls)) return usage();
            o.calls_given = true;
        } else if ((v = value_of("--seed="))) {
            if (!parse_number(v, o.seed)) return usage();
        } else if ((v = value_of("--start="))) {
            if (!parse_number(v, o.start)) return usage();
        } else if ((v = value_of("--slot="))) {
            if (!parse_number(v, n) || n < 1 || n > LAST_SLOT) return usage();
            o.slot = static_cast<unsigned>(n);
        } else if ((v = value_of("--jobs=")) || (v = value_of("--threads="))) {
            if (!parse_number(v, n) || n < 1 || n > 64) return usage();
            o.jobs = static_cast<unsigned>(n);
        } else if (vehicle("x87", KAV_DIFF_DEFAULT_X87, path)) {
            o.vehicles.push_back({VehicleSpec::Native, "x87", Model::X87, path, "", ""});
        } else if (vehicle("soft", KAV_DIFF_DEFAULT_SOFT, path)) {
            o.vehicles.push_back({VehicleSpec::Native, "soft", Model::Soft, path, "", ""});
        } else if (vehicle("dll", KAV_DIFF_DEFAULT_DLL, path)) {
            o.vehicles.push_back({VehicleSpec::Driver, "dll", Model::X87, path, "", ""});
        } else if (vehicle("aarch64", KAV_DIFF_DEFAULT_AARCH64_DRIVER, path)) {
            o.vehicles.push_back({VehicleSpec::Driver, "aarch64", Model::Soft, "linked", path, ""});
        } else if ((v = value_of("--driver="))) {
            driver = v;
        } else if ((v = value_of("--emulator="))) {
            emulator = v;
        } else if ((v = value_of("--aarch64-emulator="))) {
            aarch64_emulator = v;
        } else if ((v = value_of("--worst-cases="))) {
            o.worst_case_paths.push_back(v);
        } else if ((v = value_of("--harvest="))) {
            if (!parse_number(v, o.harvest) || o.harvest == 0) return usage();
        } else if (a == "--complete") {
            o.complete = true;
        } else if ((v = value_of("--full-check-every="))) {
            if (!parse_number(v, o.full_check_every)) return usage();
        } else if ((v = value_of("--max-reports="))) {
            if (!parse_number(v, o.max_reports)) return usage();
        } else if ((v = value_of("--progress="))) {
            if (!parse_number(v, n)) return usage();
            o.progress_seconds = static_cast<unsigned>(n);
        } else {
            std::fprintf(stderr, "kav_diff: unknown option '%s'\n", a.c_str());
            return usage();
        }
    }
    if (o.complete) return kav::diff::complete();
    if (o.harvest != 0) return kav::diff::harvest(o);
    if (o.vehicles.empty()) {
        o.vehicles.push_back({VehicleSpec::Native, "x87", Model::X87, KAV_DIFF_DEFAULT_X87, "", ""});
        o.vehicles.push_back({VehicleSpec::Native, "soft", Model::Soft, KAV_DIFF_DEFAULT_SOFT, "", ""});
    }
    if (o.vehicles.size() > MAX_VEHICLES) return usage();
    for (VehicleSpec& v : o.vehicles) {
        if (v.name == "dll") {
            v.driver = driver;
            v.emulator = emulator;
        } else if (v.name == "aarch64") {
            v.emulator = aarch64_emulator;
        }
    }
    if (!o.worst_case_paths.empty()) {
        if (!load_worst_cases(o)) return 2;
        if (o.calls_given || o.start != 0 || o.slot != 0) {
            std::fprintf(stderr, "kav_diff: --worst-cases replays every case; no --calls, --start or --slot\n");
            return usage();
        }
        o.calls = o.worst_cases.size();
    }
    return kav::diff::run_differential(o);
}
