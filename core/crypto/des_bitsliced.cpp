#include "core/crypto/des_bitsliced.h"

#include <cstring>

#include "core/crypto/des_sbox_circuits.h"
#include "core/crypto/des_tables.h"

// Bitsliced DES. Contracts: see des_bitsliced.h. On 32-bit x86 this file alone is compiled
// with SSE2.
//
// Lanes: a lane is 128 bits as two 64-bit halves; bit i of a lane belongs to block i (blocks
// 0..63 in the low half, 64..127 in the high half). A block is loaded as its little-endian
// 64-bit number V, whose bit 64 - b is DES bit b; after the transposition lane j holds bit j
// of every V, so DES bit b is in lane 64 - b.

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the sliced DES copies blocks into lanes as little-endian numbers"
#endif

namespace zentrel {
namespace {

using namespace des_tables;

typedef std::uint64_t lane __attribute__((vector_size(16)));

constexpr unsigned lane_count = 64;
constexpr unsigned half_bits = 32;

// The lane of DES bit b (1..64) of a block.
constexpr unsigned lane_of(unsigned b) {
    return 64 - b;
}

// inverse_p[m]: the position (0..31) in the output of P of its input bit m + 1, that is of
// output bit m % 4 + 1 of S-box m / 4 + 1.
struct p_inverse {
    std::uint8_t position[32];
};

constexpr p_inverse make_p_inverse() {
    p_inverse inverse{};
    for (unsigned i = 0; i < 32; ++i) inverse.position[p_table[i] - 1] = static_cast<std::uint8_t>(i);
    return inverse;
}

constexpr p_inverse inverse_p = make_p_inverse();

// Exchanges the upper `width` bits of every 2 * width bits of a with the lower ones of b, in
// both 64-bit halves at once.
template <unsigned width>
inline void swap_bits(lane& a, lane& b, std::uint64_t mask) {
    const lane m = {mask, mask};
    const lane t = ((a >> width) ^ b) & m;
    b ^= t;
    a ^= t << width;
}

// One step of the transposition: swaps between v[k] and v[k + width] for every k with the
// bit `width` clear.
template <unsigned width>
void transpose_step(lane v[lane_count], std::uint64_t mask) {
    for (unsigned base = 0; base < lane_count; base += 2 * width) {
        for (unsigned k = base; k < base + width; ++k) swap_bits<width>(v[k], v[k + width], mask);
    }
}

// Transposes the two 64 x 64 bit matrices held in the halves of v: afterwards bit k of
// v[j] is what bit j of v[k] was. Its own inverse.
void transpose(lane v[lane_count]) {
    transpose_step<32>(v, 0x00000000FFFFFFFF);
    transpose_step<16>(v, 0x0000FFFF0000FFFF);
    transpose_step<8>(v, 0x00FF00FF00FF00FF);
    transpose_step<4>(v, 0x0F0F0F0F0F0F0F0F);
    transpose_step<2>(v, 0x3333333333333333);
    transpose_step<1>(v, 0x5555555555555555);
}

// Loads count blocks (the rest zero) and transposes them. Each block's 8 bytes are copied
// straight into its half of a lane, so the half holds the block's little-endian number on a
// little-endian processor.
void load_blocks(lane v[lane_count], const std::uint8_t* in, std::size_t stride, std::size_t count) {
    for (unsigned k = 0; k < lane_count; ++k) {
        unsigned char* halves = reinterpret_cast<unsigned char*>(&v[k]);
        if (count == des_sliced_batch) {
            std::memcpy(halves, in + k * stride, 8);
            std::memcpy(halves + 8, in + (k + 64) * stride, 8);
            continue;
        }
        v[k] = lane{};
        if (k < count) std::memcpy(halves, in + k * stride, 8);
        if (k + 64 < count) std::memcpy(halves + 8, in + (k + 64) * stride, 8);
    }
    transpose(v);
}

// Transposes back and stores count blocks.
void store_blocks(lane v[lane_count], std::uint8_t* out, std::size_t stride, std::size_t count) {
    transpose(v);
    for (unsigned k = 0; k < lane_count; ++k) {
        const unsigned char* halves = reinterpret_cast<const unsigned char*>(&v[k]);
        if (k < count) std::memcpy(out + k * stride, halves, 8);
        if (k + 64 < count) std::memcpy(out + (k + 64) * stride, halves + 8, 8);
    }
}

// Zeros lanes; the empty assembly statement that may read them keeps the stores.
void wipe_lanes(lane* lanes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) lanes[i] = lane{};
    __asm__ __volatile__("" : : "r"(lanes) : "memory");
}

// The initial permutation is a choice of lanes: DES bit i + 1 of L0 is in lane left_lane(i),
// of R0 in lane right_lane(i). The rounds keep L and R in those lanes.
constexpr unsigned left_lane(unsigned i) {
    return lane_of(ip_table[i]);
}

constexpr unsigned right_lane(unsigned i) {
    return lane_of(ip_table[half_bits + i]);
}

// After the rounds the lanes of L hold L16 and those of R hold R16; the final permutation of
// R16 L16 puts R16 where L0 came from and L16 where R0 came from.
void final_permutation(lane v[lane_count]) {
    for (unsigned i = 0; i < half_bits; ++i) {
        const lane t = v[left_lane(i)];
        v[left_lane(i)] = v[right_lane(i)];
        v[right_lane(i)] = t;
    }
}

inline lane key_lane(const std::uint32_t words[4]) {
    lane k;
    std::memcpy(&k, words, sizeof k);
    return k;
}

// The lane of DES bit i + 1 of the half that a round reads (source) or changes (target):
// L is the target in the first round of each pair, R in the second.
template <bool left_is_target>
constexpr unsigned source_lane(unsigned i) {
    return left_is_target ? right_lane(i) : left_lane(i);
}

template <bool left_is_target>
constexpr unsigned target_lane(unsigned i) {
    return left_is_target ? left_lane(i) : right_lane(i);
}

// S-box input bit i (0..47, six per S-box) of a round: bit E(i) of the source half XOR the
// round key's bit.
template <bool left_is_target>
inline lane box_input(const lane* v, const std::uint32_t key[48][4], unsigned i) {
    return v[source_lane<left_is_target>(e_table[i] - 1)] ^ key_lane(key[i]);
}

// Where output bit m (0..31, four per S-box) of the S-boxes goes after P.
template <bool left_is_target>
inline lane& box_output(lane* v, unsigned m) {
    return v[target_lane<left_is_target>(inverse_p.position[m])];
}

// One Feistel round: target ^= P(S(E(source) ^ key)).
template <bool l>
void feistel_round(lane* v, const std::uint32_t k[48][4]) {
    des_sbox1(box_input<l>(v, k, 0), box_input<l>(v, k, 1), box_input<l>(v, k, 2), box_input<l>(v, k, 3),
              box_input<l>(v, k, 4), box_input<l>(v, k, 5), box_output<l>(v, 0), box_output<l>(v, 1),
              box_output<l>(v, 2), box_output<l>(v, 3));
    des_sbox2(box_input<l>(v, k, 6), box_input<l>(v, k, 7), box_input<l>(v, k, 8), box_input<l>(v, k, 9),
              box_input<l>(v, k, 10), box_input<l>(v, k, 11), box_output<l>(v, 4), box_output<l>(v, 5),
              box_output<l>(v, 6), box_output<l>(v, 7));
    des_sbox3(box_input<l>(v, k, 12), box_input<l>(v, k, 13), box_input<l>(v, k, 14), box_input<l>(v, k, 15),
              box_input<l>(v, k, 16), box_input<l>(v, k, 17), box_output<l>(v, 8), box_output<l>(v, 9),
              box_output<l>(v, 10), box_output<l>(v, 11));
    des_sbox4(box_input<l>(v, k, 18), box_input<l>(v, k, 19), box_input<l>(v, k, 20), box_input<l>(v, k, 21),
              box_input<l>(v, k, 22), box_input<l>(v, k, 23), box_output<l>(v, 12), box_output<l>(v, 13),
              box_output<l>(v, 14), box_output<l>(v, 15));
    des_sbox5(box_input<l>(v, k, 24), box_input<l>(v, k, 25), box_input<l>(v, k, 26), box_input<l>(v, k, 27),
              box_input<l>(v, k, 28), box_input<l>(v, k, 29), box_output<l>(v, 16), box_output<l>(v, 17),
              box_output<l>(v, 18), box_output<l>(v, 19));
    des_sbox6(box_input<l>(v, k, 30), box_input<l>(v, k, 31), box_input<l>(v, k, 32), box_input<l>(v, k, 33),
              box_input<l>(v, k, 34), box_input<l>(v, k, 35), box_output<l>(v, 20), box_output<l>(v, 21),
              box_output<l>(v, 22), box_output<l>(v, 23));
    des_sbox7(box_input<l>(v, k, 36), box_input<l>(v, k, 37), box_input<l>(v, k, 38), box_input<l>(v, k, 39),
              box_input<l>(v, k, 40), box_input<l>(v, k, 41), box_output<l>(v, 24), box_output<l>(v, 25),
              box_output<l>(v, 26), box_output<l>(v, 27));
    des_sbox8(box_input<l>(v, k, 42), box_input<l>(v, k, 43), box_input<l>(v, k, 44), box_input<l>(v, k, 45),
              box_input<l>(v, k, 46), box_input<l>(v, k, 47), box_output<l>(v, 28), box_output<l>(v, 29),
              box_output<l>(v, 30), box_output<l>(v, 31));
}

// The 16 rounds with the round keys in the given order (encryption: 1 to 16; decryption: 16
// to 1).
void sixteen_rounds(lane v[lane_count], const des_sliced_schedule& sliced, bool decrypt) {
    for (unsigned round = 0; round < 16; round += 2) {
        const unsigned first = decrypt ? 15 - round : round;
        const unsigned second = decrypt ? 14 - round : round + 1;
        feistel_round<true>(v, sliced.lanes[first]);
        feistel_round<false>(v, sliced.lanes[second]);
    }
}

// One batch of up to des_sliced_batch blocks.
void run_batch(const des_sliced_schedule& sliced, const std::uint8_t* in, std::size_t in_stride, std::uint8_t* out,
               std::size_t out_stride, std::size_t count, bool decrypt) {
    lane v[lane_count];
    load_blocks(v, in, in_stride, count);
    sixteen_rounds(v, sliced, decrypt);
    final_permutation(v);
    store_blocks(v, out, out_stride, count);
    wipe_lanes(v, lane_count);
}

void run(const des_sliced_schedule& sliced, const std::uint8_t* in, std::size_t in_stride, std::uint8_t* out,
         std::size_t out_stride, std::size_t count, bool decrypt) {
    while (count > 0) {
        const std::size_t batch = count < des_sliced_batch ? count : des_sliced_batch;
        run_batch(sliced, in, in_stride, out, out_stride, batch, decrypt);
        in += batch * in_stride;
        out += batch * out_stride;
        count -= batch;
    }
}

}  // namespace

void des_sliced_set_key(des_sliced_schedule& sliced, const des_schedule& schedule) {
    // round_keys[r][0] holds the 6-bit groups of S-boxes 1, 3, 5, 7 and round_keys[r][1]
    // those of 2, 4, 6, 8, in bits 29..24, 21..16, 13..8 and 5..0, first bit most significant.
    for (unsigned round = 0; round < 16; ++round) {
        for (unsigned bit = 0; bit < 48; ++bit) {
            const unsigned box = bit / 6;
            const std::uint32_t word = schedule.round_keys[round][box & 1];
            const unsigned shift = 24 - 8 * (box / 2) + 5 - bit % 6;
            const std::uint32_t mask = 0 - ((word >> shift) & 1);
            for (unsigned w = 0; w < 4; ++w) sliced.lanes[round][bit][w] = mask;
        }
    }
}

void des_sliced_encrypt(const des_sliced_schedule& sliced, const std::uint8_t* in, std::size_t in_stride,
                        std::uint8_t* out, std::size_t out_stride, std::size_t count) {
    run(sliced, in, in_stride, out, out_stride, count, false);
}

void des_sliced_decrypt(const des_sliced_schedule& sliced, const std::uint8_t* in, std::size_t in_stride,
                        std::uint8_t* out, std::size_t out_stride, std::size_t count) {
    run(sliced, in, in_stride, out, out_stride, count, true);
}

}  // namespace zentrel
