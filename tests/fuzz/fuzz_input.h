// The fuzz target's input: one call as 22 bytes (shorter inputs read as if
// padded with zero bytes, longer ones are cut).
//
//   byte 0        the slot: 1 + byte % 11
//   bytes 1-8     x, the first operand's bits, little-endian
//   bytes 9-16    y, the second operand's bits
//   bytes 17-20   ArgBlock.arg_count, little-endian
//   byte 21       ArgBlock.flags before the call
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tests/differential/generators.h"

namespace kav::fuzz {

inline constexpr std::size_t INPUT_BYTES = 22;

inline kav::Call decode(const std::uint8_t* data, std::size_t size) {
    std::uint8_t bytes[INPUT_BYTES] = {};
    std::memcpy(bytes, data, size < INPUT_BYTES ? size : INPUT_BYTES);
    auto word = [&bytes](std::size_t at, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
        return v;
    };
    kav::Call in;
    in.slot = 1 + bytes[0] % 11;
    in.x = word(1, 8);
    in.y = word(9, 8);
    in.arg_count = static_cast<std::int32_t>(static_cast<std::uint32_t>(word(17, 4)));
    in.flags = bytes[21];
    return in;
}

inline void encode(const kav::Call& in, std::uint8_t (&bytes)[INPUT_BYTES]) {
    auto put = [&bytes](std::size_t at, std::size_t n, std::uint64_t v) {
        for (std::size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bytes[0] = static_cast<std::uint8_t>(in.slot - 1);
    put(1, 8, in.x);
    put(9, 8, in.y);
    put(17, 4, static_cast<std::uint32_t>(in.arg_count));
    bytes[21] = in.flags;
}

}  // namespace kav::fuzz
