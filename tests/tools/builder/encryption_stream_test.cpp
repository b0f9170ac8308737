// The encryption stream: its output deciphered by an independent reference (OpenSSL's DES
// with the parcel's byte convention and key spreading, the four block modes written out
// here) shows the exact framing: start offset, filler, object data, padding.
#include "tools/builder/encryption_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/crypto/decryption_stream.h"
#include "core/crypto/des_cipher.h"

#include "tests/openssl_reference.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;
using block = std::array<std::uint8_t, 8>;

const std::uint8_t material[7] = {0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC};
const std::uint8_t key_id[16] = {0xF1, 0x31, 0x00, 0x00, 0xA0, 0xB0, 0xC0, 0xD0, 9, 9, 9, 9, 9, 9, 9, 9};

// Single DES under the parcel's convention: the 7 bytes of material spread into 8 key bytes
// of 7 bits each (least significant bit of the little-endian 56-bit number first), and key,
// input and output byte-reversed against the usual FIPS order. OpenSSL does the DES natively;
// the Win32 build, which has no OpenSSL, falls back to the core's cipher.
class reference_des {
public:
    // Builds a little-endian 56-bit number from the seven material bytes, so material[0] is the
    // lowest byte. Key byte i then takes bits 7i to 7i+6, shifted left by one, which leaves bit 0
    // of every key byte zero. For example, a low material byte of 0xFF gives key[0] = 0xFE.
    explicit reference_des(const std::uint8_t* key_material) {
        std::uint64_t k = 0;
        // Counting down from 6 shifts material[6] into the top byte and leaves material[0] in the
        // bottom byte.
        for (int i = 6; i >= 0; --i) k = (k << 8) | key_material[i];
        block key{};
        for (int i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(((k >> (7 * i)) & 0x7F) << 1);
#ifdef ZENTREL_HAVE_OPENSSL
        // OpenSSL expects FIPS byte order, so the spread key is reversed here. The unchecked
        // setter is used because no parity bits are set in these key bytes.
        DES_cblock fips;
        for (int i = 0; i < 8; ++i) fips[i] = key[7 - i];
        DES_set_key_unchecked(&fips, &schedule_);
#else
        // The core's cipher takes the key bytes in the parcel's own order, so no reversal is done
        // here.
        des_set_key_bytes(schedule_, key.data());
#endif
    }

    block encrypt(const block& in) const { return run(in, true); }
    block decrypt(const block& in) const { return run(in, false); }

private:
    // On the OpenSSL path, the input block is reversed before the cipher and the output block is
    // reversed after it, to match the parcel's byte order. The fallback path hands the blocks over
    // unchanged.
    block run(const block& in, bool encrypt) const {
        block out{};
#ifdef ZENTREL_HAVE_OPENSSL
        DES_cblock input, output;
        for (int i = 0; i < 8; ++i) input[i] = in[7 - i];
        DES_ecb_encrypt(&input, &output, const_cast<DES_key_schedule*>(&schedule_), encrypt ? DES_ENCRYPT : DES_DECRYPT);
        for (int i = 0; i < 8; ++i) out[i] = output[7 - i];
#else
        if (encrypt)
            des_encrypt_block(schedule_, in.data(), out.data());
        else
            des_decrypt_block(schedule_, in.data(), out.data());
#endif
        return out;
    }

#ifdef ZENTREL_HAVE_OPENSSL
    DES_key_schedule schedule_;
#else
    des_schedule schedule_{};
#endif
};

// Byte-wise XOR of two blocks, used for the chaining steps of the feedback modes.
block xor_of(const block& a, const block& b) {
    block out{};
    for (int i = 0; i < 8; ++i) out[i] = a[i] ^ b[i];
    return out;
}

// The extractor's deciphering table, block by block, without any framing logic.
bytes reference_decipher(const bytes& cipher, std::uint32_t mode) {
    // The register starts as the DES encryption of the first 8 bytes of key_id. It serves as the
    // CBC chaining value and as the first keystream block in CFB and OFB.
    const reference_des des(material);
    block reg{};
    std::memcpy(reg.data(), key_id, 8);
    reg = des.encrypt(reg);
    bytes plain(cipher.size());
    // Only whole 8-byte blocks are deciphered. A trailing partial block stays zero in plain
    // because the vector is zero-initialised.
    for (std::size_t offset = 0; offset + 8 <= cipher.size(); offset += 8) {
        block in{};
        std::memcpy(in.data(), &cipher[offset], 8);
        block out{};
        switch (mode) {
        case BLOCK_MODE_ECB: out = des.decrypt(in); break;
        // CBC: plaintext is D(c) XOR the previous ciphertext block (the register at first). The
        // incoming ciphertext becomes the next register value.
        case BLOCK_MODE_CBC: out = xor_of(des.decrypt(in), reg); reg = in; break;
        // CFB: plaintext is c XOR the register, and the next register is E(c), so it depends on
        // the ciphertext.
        case BLOCK_MODE_CFB: out = xor_of(in, reg); reg = des.encrypt(in); break;
        // OFB: the register is re-encrypted on its own, so the keystream never depends on the
        // data.
        case BLOCK_MODE_OFB: out = xor_of(in, reg); reg = des.encrypt(reg); break;
        // Any other mode value passes the data through unchanged. The tests with modes 0, 1 and 6
        // therefore expect the stream to write framed but unenciphered bytes.
        default: out = in; break;
        }
        std::memcpy(&plain[offset], out.data(), 8);
    }
    return plain;
}

// Byte i is the low 8 bits of 7i + i/256. For example, i = 300 gives 2101, whose low 8 bits are
// 53. The i/256 term keeps the sequence from repeating every 256 bytes, so a shifted block cannot
// match by accident.
bytes pattern(std::size_t length) {
    bytes data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    return data;
}

// Feeds the data in writes of piece bytes, with a shorter last write, then finishes the stream. It
// also checks that the stream's reported ciphertext length equals what reached the sink.
bytes encrypt(const bytes& data, std::uint32_t mode, const framing_options& framing, std::size_t piece = 1000) {
    memory_sink sink;
    encryption_stream stream(sink, material, key_id, mode, framing);
    for (std::size_t offset = 0; offset < data.size(); offset += piece)
        stream.write(data.data() + offset, std::min(piece, data.size() - offset));
    stream.finish();
    EXPECT_EQ(sink.bytes.size(), stream.ciphertext_length());
    return sink.bytes;
}

// Pins the start offset and filler so the framing is known in advance and the output can be
// checked byte for byte.
framing_options fixed(std::uint8_t start_offset, std::uint8_t filler) {
    framing_options framing;
    framing.start_offset = start_offset;
    framing.filler = filler;
    return framing;
}

// Besides the four named modes, three other values are included to cover the pass-through case.
const std::uint32_t all_modes[] = {BLOCK_MODE_ECB, BLOCK_MODE_CBC, BLOCK_MODE_CFB, BLOCK_MODE_OFB, 0, 1, 6};

// [s][s-1 filler][data][p-1 filler][p], a multiple of 8, in every mode, for lengths around
// block and staging-buffer boundaries.
TEST(encryption_stream, frames_and_enciphers_as_the_extractor_deciphers) {
    // The lengths sit on each side of an 8-byte block and of 16384. The chosen offsets run from 1
    // (no filler at all) to 33.
    const std::size_t lengths[] = {0, 1, 7, 8, 9, 100, 16384 - 1, 16384, 16390, 40000};
    const std::uint8_t offsets[] = {1, 2, 8, 33};
    for (std::uint32_t mode : all_modes) {
        for (std::size_t length : lengths) {
            for (std::uint8_t s : offsets) {
                SCOPED_TRACE("mode " + std::to_string(mode) + ", length " + std::to_string(length) + ", s " +
                             std::to_string(s));
                const bytes data = pattern(length);
                const bytes plain = reference_decipher(encrypt(data, mode, fixed(s, 0xC3)), mode);
                ASSERT_EQ(0u, plain.size() % 8);
                // s + length + 1 because at least one padding byte always follows the data.
                ASSERT_GE(plain.size(), s + length + 1);
                // The last byte is the padding count p, which must bring the total to a multiple
                // of 8 within 1..8. For example, s = 1 with length 7 gives 8 bytes, so p = 8 and
                // the total is 16. s = 2 with length 1 gives 3 bytes, so p = 5 and the total is 8.
                const std::uint8_t p = plain.back();
                EXPECT_GE(p, 1);
                EXPECT_LE(p, 8);
                ASSERT_EQ(plain.size(), s + length + p);
                // The first plaintext byte repeats the start offset itself. The filler fills
                // positions 1 to s-1.
                EXPECT_EQ(s, plain[0]);
                for (std::size_t i = 1; i < s; ++i) EXPECT_EQ(0xC3, plain[i]);
                EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin() + s));
                // Padding bytes before the final count byte carry the filler too.
                for (std::size_t i = s + length; i + 1 < plain.size(); ++i) EXPECT_EQ(0xC3, plain[i]);
            }
        }
    }
}

// Whole-buffer output is the reference. Pieces of 1, 7, 16384 and 16385 bytes split the input
// across block and 16384-byte boundaries, and the same fixed framing keeps the runs comparable.
TEST(encryption_stream, any_split_of_the_writes_gives_the_same_ciphertext) {
    const bytes data = pattern(40000);
    for (std::uint32_t mode : all_modes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const bytes whole = encrypt(data, mode, fixed(9, 1), data.size());
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{16384}, std::size_t{16385}})
            EXPECT_TRUE(whole == encrypt(data, mode, fixed(9, 1), piece)) << "piece " << piece;
    }
}

// With s = 8 and filler 0x42, plaintext blocks two and three (bytes 8 to 23) are both all 0x42.
// Only ECB may encipher them identically.
TEST(encryption_stream, feedback_modes_chain_equal_blocks_apart) {
    const bytes data(64, 0x42);
    for (std::uint32_t mode : {BLOCK_MODE_CBC, BLOCK_MODE_CFB, BLOCK_MODE_OFB}) {
        const bytes cipher = encrypt(data, mode, fixed(8, 0x42));
        EXPECT_FALSE(std::equal(cipher.begin() + 8, cipher.begin() + 16, cipher.begin() + 16)) << "mode " << mode;
    }
    const bytes ecb = encrypt(data, BLOCK_MODE_ECB, fixed(8, 0x42));
    EXPECT_TRUE(std::equal(ecb.begin() + 8, ecb.begin() + 16, ecb.begin() + 16));
}

// Without framing options the stream picks its own start offset. Across 400 streams, more than 20
// distinct values are expected, and each value must be the first deciphered byte.
TEST(encryption_stream, random_start_offsets_stay_within_1_to_33) {
    std::set<unsigned> seen;
    for (int i = 0; i < 400; ++i) {
        memory_sink sink;
        encryption_stream stream(sink, material, key_id, BLOCK_MODE_CBC);
        const std::uint8_t s = stream.start_offset();
        EXPECT_GE(s, 1);
        EXPECT_LE(s, max_start_offset);
        seen.insert(s);
        stream.finish();
        EXPECT_EQ(s, reference_decipher(sink.bytes, BLOCK_MODE_CBC)[0]);
    }
    EXPECT_GT(seen.size(), 20u);
}

// Only the start offset is set, so the filler is the stream's own choice. Mode 0 passes through,
// so bytes 1 to 32 are compared directly between two streams.
TEST(encryption_stream, random_filler_differs_between_streams) {
    framing_options framing;
    framing.start_offset = 33;
    const bytes first = reference_decipher(encrypt(bytes(), 0, framing), 0);
    const bytes second = reference_decipher(encrypt(bytes(), 0, framing), 0);
    EXPECT_FALSE(std::equal(first.begin() + 1, first.begin() + 33, second.begin() + 1));
}

// With offset 0 the seven data bytes start the plaintext and one padding byte completes the block.
// The refused stream below shows that a first data byte of 0xAE is rejected at offset 0, while
// this data begins with zero.
TEST(encryption_stream, start_offset_zero_begins_with_the_object_data) {
    const bytes data = {0x00, 0xBF, 0x25, 0x7A, 1, 2, 3};
    const bytes plain = reference_decipher(encrypt(data, BLOCK_MODE_OFB, fixed(0, 0x11)), BLOCK_MODE_OFB);
    ASSERT_EQ(8u, plain.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin()));
    EXPECT_EQ(1, plain[7]);

    memory_sink sink;
    encryption_stream refused(sink, material, key_id, BLOCK_MODE_OFB, fixed(0, 0x11));
    const std::uint8_t nonzero = 0xAE;
    EXPECT_THROW(refused.write(&nonzero, 1), builder_error);
}

struct padding_case {
    std::uint8_t start_offset;
    std::size_t length;
    std::uint8_t padding;
    bool accepted;
};

// The worked totals are: 1+7+0 = 8, 1+6+9 = 16 and 1+15+8 = 24. The last case, 1+7+3 = 11, is not
// a multiple of 8, so it must throw.
TEST(encryption_stream, forced_padding_hook) {
    const padding_case cases[] = {
        {1, 7, 0, true},     // no padding: the last data byte is read as the count
        {1, 6, 9, true},     // a count above the block size
        {1, 15, 8, true},    // a whole block of padding
        {1, 7, 3, false},    // does not end on a block boundary
    };
    for (const padding_case& c : cases) {
        SCOPED_TRACE("padding " + std::to_string(c.padding));
        framing_options framing = fixed(c.start_offset, 0x77);
        framing.padding = c.padding;
        const bytes data = pattern(c.length);
        if (!c.accepted) {
            EXPECT_THROW(encrypt(data, BLOCK_MODE_CBC, framing), builder_error);
            continue;
        }
        const bytes plain = reference_decipher(encrypt(data, BLOCK_MODE_CBC, framing), BLOCK_MODE_CBC);
        ASSERT_EQ(c.start_offset + c.length + c.padding, plain.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), plain.begin() + c.start_offset));
        // With zero padding there is no count byte to check, since the last byte is data.
        if (c.padding > 0) {
            EXPECT_EQ(c.padding, plain.back());
        }
    }
}

// Raw framing adds no offset byte, filler or padding. The 16385 bytes are 2048 whole blocks plus
// one byte, and the output length equals the input length.
TEST(encryption_stream, raw_framing_hook_enciphers_exactly_what_is_written) {
    framing_options framing;
    framing.raw = true;
    const bytes data = pattern(16385);
    const bytes cipher = encrypt(data, BLOCK_MODE_ECB, framing);
    ASSERT_EQ(data.size(), cipher.size());
    const bytes plain = reference_decipher(cipher, BLOCK_MODE_ECB);
    // The final plaintext byte is excluded because reference_decipher leaves a partial block
    // zeroed.
    EXPECT_TRUE(std::equal(data.begin(), data.end() - 1, plain.begin()));
    EXPECT_EQ(data.back(), cipher.back());  // a partial last block is left as it is
}

// Key material is held until finish() and wiped by it. After that, further writes are refused.
TEST(encryption_stream, secrets_are_wiped_when_finished) {
    memory_sink sink;
    encryption_stream stream(sink, material, key_id, BLOCK_MODE_CBC, fixed(1, 0));
    EXPECT_FALSE(stream.secrets_cleared());
    const bytes data = pattern(100);
    stream.write(data.data(), data.size());
    stream.finish();
    EXPECT_TRUE(stream.secrets_cleared());
    EXPECT_THROW(stream.write(data.data(), 1), builder_error);
}

}  // namespace
}  // namespace zentrel
