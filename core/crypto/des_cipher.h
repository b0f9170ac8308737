// Single DES (FIPS PUB 46-3) with the parcel's byte convention.
//
// Byte convention for blocks and keys: the 8 bytes are read as one little-endian 64-bit
// number, and that number is the DES quantity with DES bit 1 as its most significant bit.
// So byte 7 holds DES bits 1..8 and byte 0 holds DES bits 57..64; a conventional DES routine
// gives the same results when the bytes of key, input and output are reversed.
//
// Key material is 7 bytes (a password's MD5 digest or a key record; further bytes are
// ignored), spread into 8 key bytes of 7 bits each; the parity bit of each key byte, its
// least significant bit, is ignored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrel {

struct des_schedule {
    // Round keys arranged for the table-driven rounds; all zero when no key is set.
    std::uint32_t round_keys[16][2];
};

// Spreads material bytes 0..6 into the 8-byte DES key (bit 55 of the little-endian 56-bit
// number becomes DES key bit 1) and computes the schedule.
void des_set_key(des_schedule& schedule, const std::uint8_t* material);
// Computes the schedule of an 8-byte key given in the byte convention (no spreading).
void des_set_key_bytes(des_schedule& schedule, const std::uint8_t key[8]);
// in and out may be the same buffer.
void des_encrypt_block(const des_schedule& schedule, const std::uint8_t in[8], std::uint8_t out[8]);
void des_decrypt_block(const des_schedule& schedule, const std::uint8_t in[8], std::uint8_t out[8]);
// Output feedback over count blocks: the first 8 bytes of block i (at blocks + i * stride)
// are XORed with reg, then reg = E(reg); reg runs on from block to block and holds the next
// register at the end. The same as des_encrypt_block block by block, without the initial
// and final permutations between the blocks that only undo each other.
void des_ofb_xor(const des_schedule& schedule, std::uint8_t reg[8], std::uint8_t* blocks, std::size_t stride,
                 std::size_t count);
// Overwrites the schedule with zeros in a way the compiler does not remove.
void des_clear_key(des_schedule& schedule);

}  // namespace zentrel
