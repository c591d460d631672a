// A driver worker's memory as it was before any call, kept inside the
// worker, so that after a fault the worker goes back to that state in place
// instead of ending: a new process costs a fork and its exit (under an
// emulator, far more: a new copy of the emulator, whose translated code is
// lost with it), going back costs a compare of the pages and a copy of those
// that changed.
//
// The snapshot holds every private writable mapping of the process as it was
// taken (the stack from a given address up), but the ranges the caller names
// (the signal stack it restores from). Going back is sound only while those
// mappings are all still there and writable: module code that unmapped or
// protected one (or grew the process some other way the snapshot cannot
// undo) is caught by `intact`, and the worker then ends as before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kav::host::snapshot {

struct Range {
    std::uintptr_t begin, end;
};

// Takes the snapshot: false (and no snapshot) when it cannot be taken.
// `stack_low` is the lowest stack address that must come back (the frames
// above the caller's). Not async-signal-safe.
bool take(std::uintptr_t stack_low, const Range* skip, std::size_t skip_count);
// True when a snapshot was taken and every range of it is still mapped
// private and writable. Async-signal-safe.
bool intact();
// Writes the snapshot back over the pages that differ. Async-signal-safe;
// must run off the stack it restores (a signal stack in `skip`).
void restore();

}  // namespace kav::host::snapshot
