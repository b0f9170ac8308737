#include "core/crypto/des_cipher.h"

#include "core/base/byte_order.h"
#include "core/base/secure_wipe.h"
#include "core/crypto/des_tables.h"

// Table-driven DES. Contracts: see des_cipher.h.
//
// Bit numbering: a 32-bit half holds DES bits 1..32 of its half with DES bit 1 in the most
// significant position. During the rounds both halves are kept rotated right by 3 ("round
// form"); then each 6-bit input group of the expansion E lies whole in one byte:
//   groups 1, 3, 5, 7 in bits 29..24, 21..16, 13..8, 5..0 of the half itself,
//   groups 2, 4, 6, 8 in the same bits of the half rotated left by 4,
// with the group's first bit most significant. The round keys hold their eight 6-bit groups
// in the same places, so a round needs no expansion, and the S-box tables below deliver P of
// the S-box output already in round form.

namespace zentrel {
namespace {

using namespace des_tables;

constexpr std::uint32_t rotate_left(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

constexpr std::uint32_t rotate_right(std::uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}

// sp[j][v]: S-box j + 1 applied to the 6-bit group in the low bits of the byte v (first bit
// most significant; the byte's two upper bits are ignored), its four output bits put in
// their place among the 32, permuted by P and rotated into round form. Indexed by the whole
// byte, so a round takes each group with a byte extraction and no mask.
struct sp_tables {
    std::uint32_t sp[8][256];
};

constexpr std::uint32_t sp_entry(unsigned box, unsigned v) {
    const unsigned row = ((v >> 4) & 2) | (v & 1);
    const unsigned column = (v >> 1) & 15;
    const std::uint32_t s_output = static_cast<std::uint32_t>(s_boxes[box][row][column]) << (28 - 4 * box);
    std::uint32_t permuted = 0;
    for (unsigned i = 0; i < 32; ++i) {
        const std::uint32_t bit = (s_output >> (32 - p_table[i])) & 1;
        permuted |= bit << (31 - i);
    }
    return rotate_right(permuted, 3);
}

constexpr sp_tables make_sp_tables() {
    sp_tables tables{};
    for (unsigned box = 0; box < 8; ++box) {
        for (unsigned v = 0; v < 64; ++v) tables.sp[box][v] = sp_entry(box, v);
        for (unsigned v = 64; v < 256; ++v) tables.sp[box][v] = tables.sp[box][v & 0x3F];
    }
    return tables;
}

constexpr sp_tables tables = make_sp_tables();

// Exchanges the bits of a selected by mask << shift with the bits of b selected by mask.
inline void swap_bits(std::uint32_t& a, std::uint32_t& b, unsigned shift, std::uint32_t mask) {
    const std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// The initial permutation: from DES bits 1..32 and 33..64 of the input block to L0 and R0,
// both left in round form.
inline void initial_permutation(std::uint32_t& left, std::uint32_t& right) {
    swap_bits(left, right, 4, 0x0F0F0F0F);
    swap_bits(left, right, 16, 0x0000FFFF);
    swap_bits(right, left, 2, 0x33333333);
    swap_bits(right, left, 8, 0x00FF00FF);
    swap_bits(left, right, 1, 0x55555555);
    left = rotate_right(left, 3);
    right = rotate_right(right, 3);
}

// The final permutation (the inverse of the initial one) of the round-form pair R16, L16.
inline void final_permutation(std::uint32_t& left, std::uint32_t& right) {
    left = rotate_left(left, 3);
    right = rotate_left(right, 3);
    swap_bits(left, right, 1, 0x55555555);
    swap_bits(right, left, 8, 0x00FF00FF);
    swap_bits(right, left, 2, 0x33333333);
    swap_bits(left, right, 16, 0x0000FFFF);
    swap_bits(left, right, 4, 0x0F0F0F0F);
}

// One Feistel round: target ^= f(source, round key).
inline void feistel_round(std::uint32_t& target, std::uint32_t source, const std::uint32_t key[2]) {
    const std::uint32_t odd = source ^ key[0];
    const std::uint32_t even = rotate_left(source, 4) ^ key[1];
    target ^= tables.sp[0][odd >> 24] ^ tables.sp[2][(odd >> 16) & 0xFF] ^ tables.sp[4][(odd >> 8) & 0xFF] ^
              tables.sp[6][odd & 0xFF] ^ tables.sp[1][even >> 24] ^ tables.sp[3][(even >> 16) & 0xFF] ^
              tables.sp[5][(even >> 8) & 0xFF] ^ tables.sp[7][even & 0xFF];
}

// DES bit `bit` (1..64) of a 64-bit quantity with DES bit 1 most significant.
inline std::uint32_t des_bit(std::uint64_t value, unsigned bit) {
    return static_cast<std::uint32_t>(value >> (64 - bit)) & 1;
}

// Rotates a 28-bit register left.
inline std::uint32_t rotate_left_28(std::uint32_t x, unsigned n) {
    return ((x << n) | (x >> (28 - n))) & 0x0FFFFFFF;
}

}  // namespace

void des_set_key_bytes(des_schedule& schedule, const std::uint8_t key[8]) {
    std::uint64_t key_bits = load_le64(key);
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    for (unsigned i = 0; i < 28; ++i) {
        c = (c << 1) | des_bit(key_bits, pc1_table[i]);
        d = (d << 1) | des_bit(key_bits, pc1_table[28 + i]);
    }
    for (unsigned round = 0; round < 16; ++round) {
        c = rotate_left_28(c, key_shifts[round]);
        d = rotate_left_28(d, key_shifts[round]);
        // C and D as DES bits 1..56 of a 64-bit number, for PC-2.
        std::uint64_t cd = (static_cast<std::uint64_t>(c) << 36) | (static_cast<std::uint64_t>(d) << 8);
        std::uint32_t groups[8] = {};
        for (unsigned i = 0; i < 48; ++i) {
            groups[i / 6] = (groups[i / 6] << 1) | des_bit(cd, pc2_table[i]);
        }
        schedule.round_keys[round][0] = (groups[0] << 24) | (groups[2] << 16) | (groups[4] << 8) | groups[6];
        schedule.round_keys[round][1] = (groups[1] << 24) | (groups[3] << 16) | (groups[5] << 8) | groups[7];
        secure_wipe(&cd, sizeof cd);
        secure_wipe(groups, sizeof groups);
    }
    secure_wipe(&key_bits, sizeof key_bits);
    secure_wipe(&c, sizeof c);
    secure_wipe(&d, sizeof d);
}

void des_set_key(des_schedule& schedule, const std::uint8_t* material) {
    // Material bytes 0..6 as a little-endian 56-bit number; each key byte takes 7 of its bits
    // in its upper seven bits, so bit 55 lands in DES key bit 1. The parity bits stay 0.
    std::uint64_t k = 0;
    for (unsigned i = 0; i < 7; ++i) k |= static_cast<std::uint64_t>(material[i]) << (8 * i);
    std::uint8_t key[8];
    for (unsigned i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(((k >> (7 * i)) & 0x7F) << 1);
    des_set_key_bytes(schedule, key);
    secure_wipe(&k, sizeof k);
    secure_wipe(key, sizeof key);
}

void des_encrypt_block(const des_schedule& schedule, const std::uint8_t in[8], std::uint8_t out[8]) {
    std::uint32_t left = load_le32(in + 4);
    std::uint32_t right = load_le32(in);
    initial_permutation(left, right);
    for (unsigned round = 0; round < 16; round += 2) {
        feistel_round(left, right, schedule.round_keys[round]);
        feistel_round(right, left, schedule.round_keys[round + 1]);
    }
    final_permutation(right, left);
    store_le32(out + 4, right);
    store_le32(out, left);
}

void des_decrypt_block(const des_schedule& schedule, const std::uint8_t in[8], std::uint8_t out[8]) {
    std::uint32_t left = load_le32(in + 4);
    std::uint32_t right = load_le32(in);
    initial_permutation(left, right);
    for (unsigned round = 16; round != 0; round -= 2) {
        feistel_round(left, right, schedule.round_keys[round - 1]);
        feistel_round(right, left, schedule.round_keys[round - 2]);
    }
    final_permutation(right, left);
    store_le32(out + 4, right);
    store_le32(out, left);
}

void des_ofb_xor(const des_schedule& schedule, std::uint8_t reg[8], std::uint8_t* blocks, std::size_t stride,
                 std::size_t count) {
    // The register in byte form (high and low word) and in round form after the initial
    // permutation. The initial permutation of E(reg) gives back the round-form R16, L16 of
    // the rounds that made it, so only the byte form needs the final permutation.
    std::uint32_t high = load_le32(reg + 4);
    std::uint32_t low = load_le32(reg);
    std::uint32_t left = high;
    std::uint32_t right = low;
    initial_permutation(left, right);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* block = blocks + i * stride;
        store_le32(block, load_le32(block) ^ low);
        store_le32(block + 4, load_le32(block + 4) ^ high);
        for (unsigned round = 0; round < 16; round += 2) {
            feistel_round(left, right, schedule.round_keys[round]);
            feistel_round(right, left, schedule.round_keys[round + 1]);
        }
        high = right;
        low = left;
        final_permutation(high, low);
        const std::uint32_t r16 = right;
        right = left;
        left = r16;
    }
    store_le32(reg + 4, high);
    store_le32(reg, low);
    secure_wipe(&high, sizeof high);
    secure_wipe(&low, sizeof low);
    secure_wipe(&left, sizeof left);
    secure_wipe(&right, sizeof right);
}

void des_clear_key(des_schedule& schedule) {
    secure_wipe(&schedule, sizeof schedule);
}

}  // namespace zentrel
