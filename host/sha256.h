// SHA-256 of a byte string (FIPS 180-4), as 64 lowercase hex digits: for
// kavhost to check its default library against the digest recorded when it
// was built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kav::host {

std::string sha256_hex(const std::uint8_t* data, std::size_t size);

}  // namespace kav::host
