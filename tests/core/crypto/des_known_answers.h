// Published DES known answers, shared by the tests of the table-driven and the bitsliced
// cipher. Hex digits in the usual FIPS order (DES bit 1 first).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace zentrel {

using block = std::array<std::uint8_t, 8>;

// 16 hex digits in the usual FIPS order (DES bit 1 first), as 8 bytes in that order.
inline block fips_bytes(const char* hex) {
    block bytes{};
    for (unsigned i = 0; i < 8; ++i) {
        unsigned value = 0;
        std::sscanf(hex + 2 * i, "%2x", &value);
        bytes[i] = static_cast<std::uint8_t>(value);
    }
    return bytes;
}

inline block reversed(block bytes) {
    for (unsigned i = 0; i < 4; ++i) std::swap(bytes[i], bytes[7 - i]);
    return bytes;
}

// The same quantity in this system's byte convention: byte 7 holds DES bits 1..8.
inline block our_bytes(const char* hex) {
    return reversed(fips_bytes(hex));
}

struct known_answer {
    const char* key;     // FIPS order
    const char* plain;   // FIPS order
    const char* cipher;  // FIPS order
};

// FIPS PUB 81, appendix B, table B1 (ECB, key 0123456789ABCDEF, "Now is the time for all ");
// NBS Special Publication 500-20 validation tables (variable plaintext, variable key,
// permutation operation, substitution table); the worked example of J. Orlin Grabbe,
// "The DES Algorithm Illustrated".
const known_answer known_answers[] = {
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0123456789ABCDEF", "68652074696D6520", "6A271787AB8883F9"},
    {"0123456789ABCDEF", "666F7220616C6C20", "893D51EC4B563B53"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
};

}  // namespace zentrel
