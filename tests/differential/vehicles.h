// The vehicles of a differential run: the native library in this process,
// or a driver program (the DLL's, the aarch64 build's) through the driver
// protocol.
#pragma once

#include <memory>
#include <vector>

#include "reference.h"
#include "tests/differential/check.h"
#include "tests/differential/diff_options.h"
#include "tests/differential/generators.h"

namespace kav::diff {

class Vehicle {
public:
    explicit Vehicle(const VehicleSpec& spec) : spec_(spec) {}
    virtual ~Vehicle() = default;
    const VehicleSpec& spec() const { return spec_; }
    virtual bool start() = 0;
    // Before a block of calls: the environment words of the block (where the
    // vehicle can change them).
    virtual void rebind(kav::diff::Rng&) {}
    // The calls of a block; got[i] for call first + i. False when the
    // vehicle is lost for good (the results it has are filled in).
    virtual bool run(const Options& o, const std::vector<Call>& in, const std::vector<kav::ref::Outcome>& want,
                     std::uint64_t first, std::vector<Got>& got) = 0;

private:
    VehicleSpec spec_;
};

std::unique_ptr<Vehicle> make_vehicle(const VehicleSpec& spec);

// Makes a signal in a native call that call's fault (before the calls).
void install_fault_handlers();

}  // namespace kav::diff
