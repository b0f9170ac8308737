// The bitsliced DES against the table-driven one: published known answers through both,
// random keys and data for every block count from 0 to 300 (one, two and three batches,
// full and partial), strides, in-place operation, wiping, and the processor check.
#include "core/crypto/des_bitsliced.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/crypto/des_cipher.h"
#include "tests/core/crypto/des_known_answers.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// Holds both schedules for one key, so every test can run the table cipher and the sliced cipher
// on the same key and compare them.
struct keys {
    des_schedule table{};
    des_sliced_schedule sliced{};
};

// The order is required: des_sliced_set_key builds the sliced schedule from k.table, so the table
// schedule must be filled first.
void set_keys(keys& k, const std::uint8_t key[8]) {
    des_set_key_bytes(k.table, key);
    des_sliced_set_key(k.sliced, k.table);
}

// Keeps only the low 8 bits of each draw. Every test seeds its own generator with a fixed number,
// so the keys and data are the same on every run.
bytes random_bytes(std::mt19937& random, std::size_t length) {
    bytes data(length);
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
    return data;
}

// The table cipher on each block of 8 bytes, in place.
bytes table_result(const des_schedule& schedule, bytes data, bool decrypt) {
    // The condition at + 8 <= size would skip a trailing partial block. The tests here only pass
    // multiples of 8, so every byte goes through the table cipher.
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8) {
        if (decrypt) {
            des_decrypt_block(schedule, data.data() + at, data.data() + at);
        } else {
            des_encrypt_block(schedule, data.data() + at, data.data() + at);
        }
    }
    return data;
}

TEST(des_bitsliced, the_processor_here_runs_the_sliced_code) {
    // Every x86 processor these programs meet has SSE2; a false here would silently test
    // only the fallback.
    EXPECT_TRUE(des_sliced_supported());
}

TEST(des_bitsliced, published_known_answers_in_every_lane) {
    for (const known_answer& c : known_answers) {
        keys k;
        set_keys(k, our_bytes(c.key).data());
        const block plain = our_bytes(c.plain);
        const block cipher = our_bytes(c.cipher);
        // The same block in all 128 lanes, and alone in a batch of one.
        for (std::size_t count : {std::size_t{1}, des_sliced_batch}) {
            bytes data(count * 8);
            for (std::size_t i = 0; i < count; ++i) std::memcpy(data.data() + 8 * i, plain.data(), 8);
            // Encrypts in place with stride 8, then decrypts the result in place. One published
            // pair therefore checks both directions in every lane that is used.
            des_sliced_encrypt(k.sliced, data.data(), 8, data.data(), 8, count);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(0, std::memcmp(data.data() + 8 * i, cipher.data(), 8)) << c.key << " block " << i;
            }
            des_sliced_decrypt(k.sliced, data.data(), 8, data.data(), 8, count);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(0, std::memcmp(data.data() + 8 * i, plain.data(), 8)) << c.key << " block " << i;
            }
        }
    }
}

TEST(des_bitsliced, equals_the_table_cipher_for_every_block_count_up_to_300) {
    // The seed is fixed, and counts run from 0 to 300. This covers an empty call, a lone block,
    // and one, two and three batches, both full and partial.
    std::mt19937 random(300);
    for (std::size_t count = 0; count <= 300; ++count) {
        const bytes key = random_bytes(random, 8);
        keys k;
        set_keys(k, key.data());
        const bytes data = random_bytes(random, count * 8);
        for (bool decrypt : {false, true}) {
            bytes sliced(count * 8 + 1, 0xEE);  // one byte past the end must stay
            if (decrypt) {
                des_sliced_decrypt(k.sliced, data.data(), 8, sliced.data(), 8, count);
            } else {
                des_sliced_encrypt(k.sliced, data.data(), 8, sliced.data(), 8, count);
            }
            // The sentinel shows that the sliced code wrote no more than count * 8 bytes. For
            // count 0 this means it wrote nothing at all.
            ASSERT_EQ(sliced.back(), 0xEE) << count;
            // Drops the sentinel so that the vector has the same length as the table result it is
            // compared with.
            sliced.pop_back();
            // table_result takes its data by value, so data is unchanged for the decrypt pass that
            // follows the encrypt pass.
            ASSERT_EQ(sliced, table_result(k.table, data, decrypt)) << (decrypt ? "decrypt " : "encrypt ") << count;
        }
    }
}

TEST(des_bitsliced, strides_leave_the_bytes_between_blocks_alone) {
    std::mt19937 random(16);
    const bytes key = random_bytes(random, 8);
    keys k;
    set_keys(k, key.data());
    struct stride_case {
        std::size_t in_stride;
        std::size_t out_stride;
        std::size_t count;
    };
    // Covers wide equal strides, a 16-to-8 narrowing, an 8-to-32 widening and a single block. The
    // counts 129, 130 and 200 fall just past a 128-block batch.
    const stride_case cases[] = {{16, 16, 130}, {128, 128, 128}, {16, 8, 200}, {8, 32, 129}, {64, 64, 1}};
    for (const stride_case& c : cases) {
        const bytes in = random_bytes(random, c.in_stride * c.count);
        bytes out = random_bytes(random, c.out_stride * c.count);
        const bytes before = out;
        des_sliced_decrypt(k.sliced, in.data(), c.in_stride, out.data(), c.out_stride, c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            std::uint8_t expected[8];
            // The table cipher reads each input block at its own stride, so the input gap bytes
            // take no part in either result.
            des_decrypt_block(k.table, in.data() + i * c.in_stride, expected);
            const std::uint8_t* result = out.data() + i * c.out_stride;
            ASSERT_EQ(0, std::memcmp(result, expected, 8)) << c.in_stride << "/" << c.out_stride << " block " << i;
            // Bytes 8 to out_stride - 1 of each slot must still hold their old value. With
            // out_stride 8 the range is empty and nothing is checked.
            ASSERT_TRUE(std::equal(result + 8, result + c.out_stride, before.begin() + i * c.out_stride + 8))
                << c.in_stride << "/" << c.out_stride << " block " << i;
        }
    }
}

TEST(des_bitsliced, in_place_with_wide_blocks_round_trips) {
    std::mt19937 random(17);
    const bytes key = random_bytes(random, 8);
    keys k;
    set_keys(k, key.data());
    const bytes plain = random_bytes(random, 32 * 300);
    bytes data = plain;
    // Input and output are the same buffer with a 32-byte stride. Only the first 8 bytes of each
    // slot may change.
    des_sliced_encrypt(k.sliced, data.data(), 32, data.data(), 32, 300);
    EXPECT_NE(data, plain);
    for (std::size_t i = 0; i < 300; ++i) {
        // The 24 trailing bytes of each 32-byte slot must come through encryption unchanged.
        EXPECT_TRUE(std::equal(data.begin() + 32 * i + 8, data.begin() + 32 * i + 32, plain.begin() + 32 * i + 8));
    }
    des_sliced_decrypt(k.sliced, data.data(), 32, data.data(), 32, 300);
    EXPECT_EQ(data, plain);
}

TEST(des_bitsliced, every_key_bit_reaches_its_lane) {
    // A sliced schedule lane by lane: all ones where the table schedule's bit is set.
    std::mt19937 random(18);
    const bytes key = random_bytes(random, 8);
    keys k;
    set_keys(k, key.data());
    for (unsigned round = 0; round < 16; ++round) {
        for (unsigned bit = 0; bit < 48; ++bit) {
            // Each of the 48 bits per round is four 32-bit words, 128 lanes in all. Each word must
            // be all zeros or all ones, and the other three must equal the first, so the key bit
            // reaches every lane.
            const std::uint32_t first = k.sliced.lanes[round][bit][0];
            ASSERT_TRUE(first == 0 || first == 0xFFFFFFFF);
            for (unsigned w = 1; w < 4; ++w) ASSERT_EQ(k.sliced.lanes[round][bit][w], first);
        }
    }
    // Changing any one bit of a round key changes the result of that round's cipher.
    const bytes plain = random_bytes(random, 8);
    bytes base(8);
    des_sliced_encrypt(k.sliced, plain.data(), 8, base.data(), 8, 1);
    // Tests rounds 0, 5, 10 and 15, and all 48 bits of each.
    for (unsigned round = 0; round < 16; round += 5) {
        for (unsigned bit = 0; bit < 48; ++bit) {
            // Copies both schedules, so k and base stay unchanged for later iterations.
            keys changed = k;
            // Flips one bit of the table round key. Six-bit groups sit in the low six bits of a
            // byte, with even groups in word 0 and odd groups in word 1. For example, bit 0 goes
            // to word 0 shift 29, bit 7 to word 1 shift 28, bit 12 to word 0 shift 21, and bit 47
            // to word 1 shift 0.
            changed.table.round_keys[round][(bit / 6) & 1] ^= 1u << (24 - 8 * (bit / 12) + 5 - bit % 6);
            des_sliced_set_key(changed.sliced, changed.table);
            bytes table(8);
            bytes sliced(8);
            des_encrypt_block(changed.table, plain.data(), table.data());
            des_sliced_encrypt(changed.sliced, plain.data(), 8, sliced.data(), 8, 1);
            EXPECT_EQ(sliced, table) << "round " << round << " bit " << bit;
            EXPECT_NE(sliced, base) << "round " << round << " bit " << bit;
        }
    }
}

TEST(des_bitsliced, clear_key_leaves_the_sliced_schedule_all_zero) {
    const std::uint8_t key[8] = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8};
    keys k;
    set_keys(k, key);
    // After wiping, the whole sliced schedule must compare byte for byte equal to a
    // value-initialized one.
    des_sliced_clear_key(k.sliced);
    const des_sliced_schedule zero{};
    EXPECT_EQ(0, std::memcmp(&k.sliced, &zero, sizeof zero));
}

}  // namespace
}  // namespace zentrel
