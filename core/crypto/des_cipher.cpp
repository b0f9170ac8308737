#include "core/crypto/des_cipher.h"

#include "core/base/byte_order.h"
#include "core/base/secure_wipe.h"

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

// FIPS PUB 46-3: S-boxes S1..S8, each 4 rows of 16 columns.
constexpr std::uint8_t s_boxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Each row of an S-box holds every value 0..15 once; a slip in the table above shows here.
constexpr bool s_box_rows_are_permutations() {
    for (const auto& box : s_boxes) {
        for (const auto& row : box) {
            unsigned seen = 0;
            for (std::uint8_t value : row) seen |= 1u << value;
            if (seen != 0xFFFF) return false;
        }
    }
    return true;
}
static_assert(s_box_rows_are_permutations(), "S-box rows must be permutations of 0..15");

// FIPS PUB 46-3: permutation P; output bit i is input bit p_table[i - 1].
constexpr std::uint8_t p_table[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                                      2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

// FIPS PUB 46-3: permuted choice 1 (key bits into C then D) and permuted choice 2.
constexpr std::uint8_t pc1_table[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                        10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                        63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                        14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr std::uint8_t pc2_table[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                        23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                        41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                        44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left shifts of C and D before each of the 16 rounds.
constexpr std::uint8_t key_shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint32_t rotate_left(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

constexpr std::uint32_t rotate_right(std::uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}

// sp[j][v]: S-box j + 1 applied to the 6-bit group v (first bit most significant), its four
// output bits put in their place among the 32, permuted by P and rotated into round form.
struct sp_tables {
    std::uint32_t sp[8][64];
};

constexpr sp_tables make_sp_tables() {
    sp_tables tables{};
    for (unsigned box = 0; box < 8; ++box) {
        for (unsigned v = 0; v < 64; ++v) {
            const unsigned row = ((v >> 4) & 2) | (v & 1);
            const unsigned column = (v >> 1) & 15;
            const std::uint32_t s_output = static_cast<std::uint32_t>(s_boxes[box][row][column])
                                           << (28 - 4 * box);
            std::uint32_t permuted = 0;
            for (unsigned i = 0; i < 32; ++i) {
                const std::uint32_t bit = (s_output >> (32 - p_table[i])) & 1;
                permuted |= bit << (31 - i);
            }
            tables.sp[box][v] = rotate_right(permuted, 3);
        }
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
    target ^= tables.sp[0][(odd >> 24) & 0x3F] ^ tables.sp[2][(odd >> 16) & 0x3F] ^
              tables.sp[4][(odd >> 8) & 0x3F] ^ tables.sp[6][odd & 0x3F] ^
              tables.sp[1][(even >> 24) & 0x3F] ^ tables.sp[3][(even >> 16) & 0x3F] ^
              tables.sp[5][(even >> 8) & 0x3F] ^ tables.sp[7][even & 0x3F];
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

void des_clear_key(des_schedule& schedule) {
    secure_wipe(&schedule, sizeof schedule);
}

}  // namespace zentrel
