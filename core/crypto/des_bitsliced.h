// Bitsliced DES: up to 128 blocks at once, with the results of des_encrypt_block and
// des_decrypt_block (same byte convention, see des_cipher.h).
//
// The blocks are transposed into 64 lanes of 128 bits: lane b holds DES bit b of every block,
// block i in the lane's bit i. The initial and final permutations, the expansion E and the
// permutation P are then a choice of lanes, and a round is the eight S-boxes as circuits of
// AND, OR, XOR, AND-NOT and NOT (des_sbox_circuits.h) on whole lanes. The round keys are
// held sliced too: one lane per key bit, all ones or all zeros.
//
// The sliced code is compiled for SSE2 on 32-bit x86 (GCC and Clang vector extensions, no
// intrinsics). Call des_sliced_set_key, des_sliced_encrypt and des_sliced_decrypt only when
// des_sliced_supported() says yes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/crypto/des_cipher.h"

namespace zentrel {

constexpr std::size_t des_sliced_batch = 128;  // blocks enciphered together

struct des_sliced_schedule {
    // lanes[round][bit][word]: key bit bit + 1 of round round + 1 (bit 1 entering S-box 1
    // first), repeated over the four 32-bit words of a lane; all zero when no key is set.
    std::uint32_t lanes[16][48][4];
};

// True when this processor runs the sliced code: on 32-bit x86 it needs SSE2, elsewhere it
// always does. Defined apart from the sliced code, so that asking is safe on any processor.
bool des_sliced_supported();

// The sliced form of a schedule made by des_set_key or des_set_key_bytes.
void des_sliced_set_key(des_sliced_schedule& sliced, const des_schedule& schedule);
// Overwrites the sliced schedule with zeros in a way the compiler does not remove; safe on
// any processor.
void des_sliced_clear_key(des_sliced_schedule& sliced);

// Enciphers or deciphers count blocks, des_sliced_batch at a time (a last, smaller batch costs
// as much as a full one): block i is the 8 bytes at in + i * in_stride, its result goes to
// out + i * out_stride. in and out may be the same memory; bytes between the blocks are
// neither read nor written. The transposed blocks are wiped before return.
void des_sliced_encrypt(const des_sliced_schedule& sliced, const std::uint8_t* in, std::size_t in_stride,
                        std::uint8_t* out, std::size_t out_stride, std::size_t count);
void des_sliced_decrypt(const des_sliced_schedule& sliced, const std::uint8_t* in, std::size_t in_stride,
                        std::uint8_t* out, std::size_t out_stride, std::size_t count);

}  // namespace zentrel
