// The stored form of the test host's pack and unpack services, which the
// library's face uses as its own.
//
// A value stored in n bytes (3 to 8) keeps the n most significant bytes of
// its double: the sign, the exponent and the high part of the fraction. The
// buffer holds them most significant first, in buffer[0] to buffer[n - 1];
// the rest of the buffer is left as it was. Reading back puts the n bytes in
// place and zeros the dropped low bytes, so a stored value reads back
// truncated toward zero in magnitude, to 52 - 8 * (8 - n) fraction bits.
#pragma once

#include <cstdint>

namespace kav {

inline void pack_stored(std::uint64_t bits, std::uint8_t* buffer, int n) {
    for (int i = 0; i < n; ++i) buffer[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

inline std::uint64_t unpack_stored(const std::uint8_t* buffer, int n) {
    std::uint64_t bits = 0;
    for (int i = 0; i < n; ++i) bits |= static_cast<std::uint64_t>(buffer[i]) << (56 - 8 * i);
    return bits;
}

// A value as it reads back from a stored form of n bytes: its n most
// significant bytes, the rest zero.
inline constexpr std::uint64_t read_back_stored(std::uint64_t bits, int n) {
    return n >= 8 ? bits : bits & ~(~std::uint64_t{0} >> (8 * n));
}

}  // namespace kav
