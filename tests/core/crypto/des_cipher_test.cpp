// DES with the parcel's byte convention: published known answers (bytes reversed), the key
// spreading of 7 bytes of material, in-place operation, wiping, and OpenSSL as an oracle.
#include "core/crypto/des_cipher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/core/crypto/des_known_answers.h"
#include "tests/openssl_reference.h"

namespace zentrel {
namespace {

// Formats each byte as two upper-case hex digits. The 3-byte buffer holds the two digits plus the
// terminator. Hex strings make a failing assertion print readable values.
std::string to_hex(const block& bytes) {
    std::string text;
    char pair[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// Compares the whole schedule byte for byte. Later tests rely on this to show that parity bits and
// extra material have no effect on the schedule.
bool same_schedule(const des_schedule& a, const des_schedule& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Returns a fresh block, so the input block is never used as the output.
block encrypt(const des_schedule& schedule, const block& in) {
    block out{};
    des_encrypt_block(schedule, in.data(), out.data());
    return out;
}

block decrypt(const des_schedule& schedule, const block& in) {
    block out{};
    des_decrypt_block(schedule, in.data(), out.data());
    return out;
}

TEST(des_cipher, published_known_answers_with_bytes_reversed) {
    for (const known_answer& c : known_answers) {
        des_schedule schedule{};
        // our_bytes reverses the key, plain and cipher alike. The published answers must come out
        // only under this byte order.
        des_set_key_bytes(schedule, our_bytes(c.key).data());
        EXPECT_EQ(to_hex(encrypt(schedule, our_bytes(c.plain))), to_hex(our_bytes(c.cipher)))
            << "key " << c.key << " plain " << c.plain;
        EXPECT_EQ(to_hex(decrypt(schedule, our_bytes(c.cipher))), to_hex(our_bytes(c.plain)))
            << "key " << c.key << " cipher " << c.cipher;
    }
}

TEST(des_cipher, bytes_in_conventional_order_give_other_results) {
    // Handing the FIPS-ordered bytes over unreversed must not reproduce the published answer:
    // the byte order of keys and blocks is part of the format.
    for (const known_answer& c : known_answers) {
        des_schedule reversed_key{};
        des_schedule conventional_key{};
        des_set_key_bytes(reversed_key, our_bytes(c.key).data());
        des_set_key_bytes(conventional_key, fips_bytes(c.key).data());
        const block expected = our_bytes(c.cipher);
        // FIPS-ordered key and plain together must not give the published cipher. Both sides are
        // upper-case hex, so the strings compare directly.
        EXPECT_NE(to_hex(encrypt(conventional_key, fips_bytes(c.plain))), c.cipher) << c.key;
        // A reversed key with an unreversed plain must not give the published cipher either.
        // reversed(expected) turns the cipher back into FIPS order.
        EXPECT_NE(to_hex(encrypt(reversed_key, fips_bytes(c.plain))), to_hex(reversed(expected))) << c.key;
        // 0101010101010101 is the zero key in either order; every other key differs.
        if (!same_schedule(reversed_key, conventional_key)) {
            EXPECT_NE(to_hex(encrypt(conventional_key, our_bytes(c.plain))), to_hex(expected)) << c.key;
        }
    }
}

struct spreading_case {
    const char* what;
    std::uint8_t material[7];
    const char* key;  // the spread key in FIPS order (parity bits as published; DES ignores them)
    const char* plain;
    const char* cipher;
};

// Material bits land in DES key bits: bit 55 of the little-endian 56-bit number in key bit 1,
// bit 0 in key bit 63. Known answers from the tables above.
const spreading_case spreading_cases[] = {
    {"bit 55 -> key bit 1", {0, 0, 0, 0, 0, 0, 0x80}, "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"bit 54 -> key bit 2", {0, 0, 0, 0, 0, 0, 0x40}, "4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"bit 49 -> key bit 7", {0, 0, 0, 0, 0, 0, 0x02}, "0201010101010101", "0000000000000000", "4615AA1D33E72F10"},
    {"bit 48 -> key bit 9", {0, 0, 0, 0, 0, 0, 0x01}, "0180010101010101", "0000000000000000", "2055123350C00858"},
    {"bit 0 -> key bit 63", {0x01, 0, 0, 0, 0, 0, 0}, "0101010101010102", "0000000000000000", "869EFD7F9F265A09"},
    // The upper seven bits of each byte of 133457799BBCDFF1 (reversed), packed 7 by 7.
    {"all 56 bits", {0xF8, 0xB7, 0xB7, 0xC9, 0x5B, 0x69, 0x12}, "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
};

TEST(des_cipher, material_spreads_into_the_published_keys) {
    for (const spreading_case& c : spreading_cases) {
        // Pads the case's 7 bytes with zeros to 16, so only the first 7 bytes carry the case's
        // material.
        std::uint8_t material[16] = {};
        std::memcpy(material, c.material, 7);
        des_schedule spread{};
        // Worked example for the "bit 48" case: material byte 6 = 0x01 skips key bit 8, a parity
        // bit, and lands in key bit 9. Bit 9 is the top bit of the second FIPS byte, which gives
        // 0180010101010101.
        des_set_key(spread, material);
        EXPECT_EQ(to_hex(encrypt(spread, our_bytes(c.plain))), to_hex(our_bytes(c.cipher))) << c.what;

        des_schedule direct{};
        des_set_key_bytes(direct, our_bytes(c.key).data());
        // The spread schedule must also equal the schedule built from the published key. This pins
        // the exact placement of each material bit, not only the cipher result.
        EXPECT_TRUE(same_schedule(spread, direct)) << c.what;
    }
}

TEST(des_cipher, material_beyond_byte_6_is_ignored) {
    std::mt19937 random(7);
    std::uint8_t first[512];
    for (std::uint8_t& b : first) b = static_cast<std::uint8_t>(random());
    std::uint8_t second[512];
    // Both buffers share bytes 0 to 6, and every later byte of second is inverted. Equal schedules
    // therefore show that nothing past byte 6 reaches the key.
    std::memcpy(second, first, 7);
    for (unsigned i = 7; i < sizeof second; ++i) second[i] = static_cast<std::uint8_t>(~first[i]);
    des_schedule a{};
    des_schedule b{};
    des_set_key(a, first);
    des_set_key(b, second);
    EXPECT_TRUE(same_schedule(a, b));
}

TEST(des_cipher, every_material_bit_in_bytes_0_to_6_changes_the_key) {
    // Only the first 7 bytes matter for the key. Byte 7 is set but never flipped, so it also shows
    // that byte 7 has no influence.
    std::uint8_t material[16] = {0x3C, 0xA5, 0x0F, 0x96, 0x71, 0xE2, 0x5B, 0x44};
    des_schedule base{};
    des_set_key(base, material);
    const block plain = our_bytes("0123456789ABCDEF");
    const block base_cipher = encrypt(base, plain);
    for (unsigned bit = 0; bit < 56; ++bit) {
        std::uint8_t changed[16];
        std::memcpy(changed, material, sizeof changed);
        // bit / 8 picks the material byte and bit % 8 the bit within it, covering all 56 material
        // bits. Each flip must change both the schedule and this plain's cipher.
        changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        des_schedule other{};
        des_set_key(other, changed);
        EXPECT_FALSE(same_schedule(base, other)) << "material bit " << bit;
        EXPECT_NE(to_hex(encrypt(other, plain)), to_hex(base_cipher)) << "material bit " << bit;
    }
}

TEST(des_cipher, parity_bits_of_the_key_are_ignored) {
    const block key = our_bytes("133457799BBCDFF1");
    des_schedule base{};
    des_set_key_bytes(base, key.data());
    for (unsigned i = 0; i < 8; ++i) {
        block changed = key;
        // In FIPS order the low bit of each key byte is its parity bit. Reversing the bytes keeps
        // each byte intact, so flipping 0x01 must leave the schedule unchanged.
        changed[i] ^= 0x01;
        des_schedule other{};
        des_set_key_bytes(other, changed.data());
        EXPECT_TRUE(same_schedule(base, other)) << "key byte " << i;
        // Any other bit of the same byte is a key bit.
        changed = key;
        // The next bit up, 0x02, must change the schedule in every byte.
        changed[i] ^= 0x02;
        des_set_key_bytes(other, changed.data());
        EXPECT_FALSE(same_schedule(base, other)) << "key byte " << i;
    }
}

TEST(des_cipher, round_trip_and_in_place_operation) {
    std::mt19937 random(11);
    for (unsigned trial = 0; trial < 200; ++trial) {
        // The material is exactly 7 bytes here, with no padding after it.
        std::uint8_t material[7];
        for (std::uint8_t& b : material) b = static_cast<std::uint8_t>(random());
        des_schedule schedule{};
        des_set_key(schedule, material);
        block plain{};
        for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>(random());

        const block cipher = encrypt(schedule, plain);
        EXPECT_NE(cipher, plain);
        EXPECT_EQ(decrypt(schedule, cipher), plain);

        // Passes the same pointer for input and output. The in-place result must match the
        // separate-buffer result in both directions.
        block in_place = plain;
        des_encrypt_block(schedule, in_place.data(), in_place.data());
        EXPECT_EQ(in_place, cipher);
        des_decrypt_block(schedule, in_place.data(), in_place.data());
        EXPECT_EQ(in_place, plain);
    }
}

TEST(des_cipher, output_feedback_equals_xor_and_encipher_block_by_block) {
    std::mt19937 random(23);
    for (std::size_t stride : {std::size_t{8}, std::size_t{16}}) {
        for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{37}}) {
            std::uint8_t material[7];
            for (std::uint8_t& b : material) b = static_cast<std::uint8_t>(random());
            des_schedule schedule{};
            des_set_key(schedule, material);
            std::vector<std::uint8_t> data(stride * count);
            for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(random());
            block reg{};
            for (std::uint8_t& b : reg) b = static_cast<std::uint8_t>(random());

            // Reference model for des_ofb_xor: XOR the register into the first 8 bytes of each
            // block, then encrypt the register in place. For count 1, data[0..7] ^= reg and reg
            // becomes E(reg). For count 0, neither data nor reg changes.
            std::vector<std::uint8_t> expected = data;
            block expected_reg = reg;
            for (std::size_t i = 0; i < count; ++i) {
                // The XOR comes before the encryption, so the first block is masked with the
                // initial register itself, not with its encryption.
                for (std::size_t j = 0; j < 8; ++j) expected[i * stride + j] ^= expected_reg[j];
                des_encrypt_block(schedule, expected_reg.data(), expected_reg.data());
            }
            des_ofb_xor(schedule, reg.data(), data.data(), stride, count);
            EXPECT_EQ(data, expected) << stride << "/" << count;  // bytes 8.. of wide blocks untouched
            // The register must end in the state that a following call would continue from.
            EXPECT_EQ(reg, expected_reg) << stride << "/" << count;
        }
    }
}

TEST(des_cipher, clear_key_leaves_the_schedule_all_zero) {
    const std::uint8_t material[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    des_schedule schedule{};
    des_set_key(schedule, material);
    // A filled schedule must become equal to a value-initialized one once cleared.
    des_clear_key(schedule);
    const des_schedule zero{};
    EXPECT_TRUE(same_schedule(schedule, zero));
}

#ifdef ZENTREL_HAVE_OPENSSL
TEST(des_cipher, matches_openssl_on_random_keys_and_blocks) {
    std::mt19937_64 random(2024);
    for (unsigned trial = 0; trial < 4000; ++trial) {
        block key{};
        block plain{};
        // All 8 key bytes are random, parity bits included. DES_set_key_unchecked performs no
        // parity or weak-key check, so every key is accepted.
        for (std::uint8_t& b : key) b = static_cast<std::uint8_t>(random());
        for (std::uint8_t& b : plain) b = static_cast<std::uint8_t>(random());
        des_schedule ours{};
        des_set_key_bytes(ours, key.data());

        // OpenSSL takes bytes in FIPS order: reverse key, input and output.
        block openssl_key = reversed(key);
        DES_key_schedule reference;
        DES_set_key_unchecked(reinterpret_cast<DES_cblock*>(openssl_key.data()), &reference);
        block openssl_in = reversed(plain);
        block openssl_out{};
        DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(openssl_in.data()),
                        reinterpret_cast<DES_cblock*>(openssl_out.data()), &reference, DES_ENCRYPT);
        // Reverses OpenSSL's output back into this system's order before comparing.
        ASSERT_EQ(encrypt(ours, plain), reversed(openssl_out)) << "trial " << trial;

        DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(openssl_in.data()),
                        reinterpret_cast<DES_cblock*>(openssl_out.data()), &reference, DES_DECRYPT);
        // Treats plain as a ciphertext: decrypting it with both implementations must give the same
        // block.
        ASSERT_EQ(decrypt(ours, plain), reversed(openssl_out)) << "trial " << trial;
    }
}
#endif

}  // namespace
}  // namespace zentrel
