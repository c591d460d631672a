// kav_diff's settings: the vehicles to run and the calls to make (see
// kav_diff.cpp for the command line).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/function_table.h"
#include "tests/support/models.h"
#include "cases/case_file.h"

namespace kav::diff {

inline constexpr unsigned MAX_VEHICLES = 4;
inline constexpr std::size_t SLOTS = kav::FUNCTION_TABLE_SLOTS;  // slot 0 holds no function
inline constexpr unsigned LAST_SLOT = SLOTS - 1;

struct VehicleSpec {
    enum Kind { Native, Driver } kind = Native;
    std::string name;      // x87, soft, dll, aarch64
    kav::test::Model model = kav::test::Model::X87;
    std::string module;    // library, DLL, or what the driver is told
    std::string driver;    // driver program
    std::string emulator;  // for the driver, where the machine cannot run it
};


struct Options {
    std::uint64_t calls = 1'000'000;
    bool calls_given = false;
    std::uint64_t seed = 1;
    std::uint64_t start = 0;
    unsigned slot = 0;
    unsigned jobs = 1;
    std::vector<VehicleSpec> vehicles;
    std::vector<std::string> worst_case_paths;
    std::vector<kav::cases::Case> worst_cases;
    std::uint64_t harvest = 0;
    bool complete = false;
    std::uint64_t full_check_every = 16;
    std::uint64_t max_reports = 20;
    unsigned progress_seconds = 0;
};


inline bool replaying(const Options& o) { return !o.worst_cases.empty(); }

}  // namespace kav::diff
