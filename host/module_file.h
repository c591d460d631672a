// Reading a module's file: only a regular file, and only up to a size limit,
// both checked on the opened file before anything is read (a FIFO, a device
// or a directory is refused, never waited on or read without end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kav::host {

// Opens `path` and checks it. Returns false with a message naming the path.
bool check_module_file(const std::string& path, std::size_t limit, std::string& error);

// The same, then reads the whole file into `bytes`.
bool read_module_file(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error);

}  // namespace kav::host
