// The decryption stream: staging and deferred deciphering, the four block modes with their
// register carried across buffers, start offset and padding checks, pass-through modes and
// the wiping of key and register.
//
// Ciphertext is made by a small encryptor local to this file, written from the decryption
// rules backwards and parameterised by the block encryption it uses: the product DES
// everywhere, and OpenSSL's DES as an independent check in the native build.
#include "core/crypto/decryption_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/base/errors.h"

#include "tests/openssl_reference.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// Key material as a password digest would give it; only bytes 0..6 count.
const std::uint8_t material[16] = {0x3A, 0x91, 0x5C, 0x07, 0xE4, 0x28, 0xBD, 0x66,
                                   0x10, 0x42, 0x99, 0xFE, 0x01, 0x73, 0xC8, 0x2D};
const std::uint8_t key_id[16] = {0x5E, 0x0B, 0x77, 0xD2, 0x18, 0xA9, 0x44, 0xC3,
                                 0x6F, 0x90, 0x21, 0xEE, 0x35, 0x8A, 0x5D, 0x14};

const std::uint32_t cipher_modes[] = {BLOCK_MODE_ECB, BLOCK_MODE_CBC, BLOCK_MODE_CFB, BLOCK_MODE_OFB};

// Records what the stream hands on: every feed with its length, and the calls around them.
class recording_sink : public plaintext_sink {
public:
    void reset() override { ++resets; }
    void feed(const std::uint8_t* data, std::size_t count) override {
        feeds.push_back(count);
        received.insert(received.end(), data, data + count);
    }
    void check_end() override {
        ++end_checks;
        if (refuse_end) fail(MSG_OBJECT_PROCESSING_ERROR);
    }

    int resets = 0;
    int end_checks = 0;
    bool refuse_end = false;
    std::vector<std::size_t> feeds;
    bytes received;
};

using block_encryption = std::function<void(std::uint8_t block[8])>;

block_encryption product_des() {
    auto schedule = std::make_shared<des_schedule>();
    des_set_key(*schedule, material);
    return [schedule](std::uint8_t block[8]) { des_encrypt_block(*schedule, block, block); };
}

// The inverse of decryption_stream for one block length and mode: DES on the first 8 bytes
// of a block, the register XOR over all of it, the register starting as the key id with its
// first 8 bytes enciphered.
bytes encrypt(const bytes& plain, std::uint32_t block_length, std::uint32_t mode,
              const block_encryption& encrypt_block = product_des()) {
    std::uint8_t reg[128] = {};
    std::memcpy(reg, key_id, 16);
    encrypt_block(reg);
    bytes out = plain;
    for (std::size_t at = 0; at + block_length <= out.size(); at += block_length) {
        std::uint8_t* block = out.data() + at;
        switch (mode) {
        case BLOCK_MODE_ECB:
            encrypt_block(block);
            break;
        case BLOCK_MODE_CBC:
            for (std::uint32_t i = 0; i < block_length; ++i) block[i] ^= reg[i];
            encrypt_block(block);
            std::memcpy(reg, block, block_length);
            break;
        case BLOCK_MODE_CFB:
            for (std::uint32_t i = 0; i < block_length; ++i) block[i] ^= reg[i];
            std::memcpy(reg, block, block_length);
            encrypt_block(reg);
            break;
        case BLOCK_MODE_OFB:
            for (std::uint32_t i = 0; i < block_length; ++i) block[i] ^= reg[i];
            encrypt_block(reg);
            break;
        default:
            break;
        }
    }
    return out;
}

// A framed plaintext: start offset s, body, padding p; returns the object data it carries
// in `carried`. With s = 0 the first body byte is the offset byte (0); with p = 0 the last
// body byte is the count byte (0).
bytes framed(std::uint32_t s, std::uint32_t p, std::size_t total, bytes& carried, unsigned seed = 1) {
    std::mt19937 random(seed);
    bytes plain(total);
    for (auto& b : plain) b = static_cast<std::uint8_t>(random());
    plain[0] = static_cast<std::uint8_t>(s);
    plain[total - 1] = static_cast<std::uint8_t>(p);
    if (s + p <= total) {
        carried.assign(plain.begin() + s, plain.end() - p);
    } else {
        carried.clear();
    }
    return plain;
}

struct run_result {
    bytes received;
    std::vector<std::size_t> feeds;
    message_id failure = MSG_NONE;
    bool cleared = false;
};

// Begins a stream, pushes the ciphertext in chunks of the given size, finishes.
run_result run(const bytes& cipher, std::uint32_t block_length, std::uint32_t mode, std::size_t chunk,
               des_path path = des_path::fastest) {
    recording_sink sink;
    decryption_stream stream(sink, path);
    stream.set_key(material);
    run_result result;
    try {
        stream.begin(key_id, block_length, mode);
        for (std::size_t at = 0; at < cipher.size(); at += chunk) {
            const std::size_t count = std::min(chunk, cipher.size() - at);
            stream.push(cipher.data() + at, static_cast<std::uint32_t>(count));
        }
        stream.finish();
    } catch (const fatal_failure& failure) {
        result.failure = failure.message;
    }
    result.received = sink.received;
    result.feeds = sink.feeds;
    result.cleared = stream.secrets_cleared();
    return result;
}

TEST(check_block_length, accepts_powers_of_two_from_8_to_128) {
    for (std::uint32_t length : {8u, 16u, 32u, 64u, 128u}) {
        EXPECT_NO_THROW(check_block_length(length)) << length;
    }
    for (std::uint32_t length : {0u, 1u, 2u, 4u, 7u, 9u, 12u, 24u, 96u, 127u, 129u, 256u, 16384u, 0x80000000u,
                                 0xFFFFFFFFu}) {
        try {
            check_block_length(length);
            ADD_FAILURE() << length << " accepted";
        } catch (const fatal_failure& failure) {
            EXPECT_EQ(failure.message, MSG_INVALID_DATA_FILE) << length;
        }
    }
}

TEST(decryption_stream, empty_stream_feeds_nothing_and_checks_the_end) {
    for (bool with_empty_push : {false, true}) {
        recording_sink sink;
        decryption_stream stream(sink);
        EXPECT_TRUE(stream.secrets_cleared());
        stream.set_key(material);
        stream.begin(key_id, 8, BLOCK_MODE_CBC);
        EXPECT_FALSE(stream.secrets_cleared());
        if (with_empty_push) stream.push(nullptr, 0);
        stream.finish();
        EXPECT_EQ(sink.resets, 1);
        EXPECT_TRUE(sink.feeds.empty());
        EXPECT_EQ(sink.end_checks, 1);
        EXPECT_TRUE(stream.secrets_cleared());
    }
}

TEST(decryption_stream, one_full_buffer_is_deciphered_only_at_finish) {
    for (std::uint32_t mode : cipher_modes) {
        bytes carried;
        const bytes cipher = encrypt(framed(5, 3, stream_chunk_size, carried), 8, mode);
        recording_sink sink;
        decryption_stream stream(sink);
        stream.set_key(material);
        stream.begin(key_id, 8, mode);
        stream.push(cipher.data(), stream_chunk_size);
        EXPECT_TRUE(sink.feeds.empty()) << mode;
        stream.finish();
        EXPECT_EQ(sink.feeds, std::vector<std::size_t>{stream_chunk_size - 5 - 3}) << mode;
        EXPECT_EQ(sink.received, carried) << mode;
    }
}

TEST(decryption_stream, first_buffer_is_fed_from_the_start_offset_when_more_data_arrive) {
    for (std::uint32_t mode : cipher_modes) {
        bytes carried;
        const bytes cipher = encrypt(framed(7, 2, stream_chunk_size + 8, carried), 8, mode);
        recording_sink sink;
        decryption_stream stream(sink);
        stream.set_key(material);
        stream.begin(key_id, 8, mode);
        stream.push(cipher.data(), stream_chunk_size);
        stream.push(cipher.data() + stream_chunk_size, 8);
        ASSERT_EQ(sink.feeds, std::vector<std::size_t>{stream_chunk_size - 7}) << mode;
        stream.finish();
        // The last block comes without an offset, less its padding.
        EXPECT_EQ(sink.feeds, (std::vector<std::size_t>{stream_chunk_size - 7, 6})) << mode;
        EXPECT_EQ(sink.received, carried) << mode;
    }
}

// The same ciphertext gives the same plaintext however it is cut into chunks; the register
// runs on from buffer to buffer.
TEST(decryption_stream, any_chunking_gives_the_same_plaintext_in_every_mode) {
    const std::size_t total = 3 * stream_chunk_size + 1000;  // four buffers, the last partial
    const std::uint32_t modes[] = {BLOCK_MODE_ECB, BLOCK_MODE_CBC, BLOCK_MODE_CFB, BLOCK_MODE_OFB, 1, 6};
    for (std::uint32_t mode : modes) {
        bytes carried;
        const bytes plain = framed(33, 8, total, carried, mode);
        const bytes cipher = encrypt(plain, 8, mode);
        if (mode >= BLOCK_MODE_ECB && mode <= BLOCK_MODE_OFB) {
            ASSERT_NE(cipher, plain);
        }

        const run_result reference = run(cipher, 8, mode, stream_chunk_size);
        ASSERT_EQ(reference.failure, MSG_NONE) << mode;
        EXPECT_EQ(reference.received, carried) << mode;
        EXPECT_EQ(reference.feeds, (std::vector<std::size_t>{stream_chunk_size - 33, stream_chunk_size,
                                                             stream_chunk_size, 1000 - 8}))
            << mode;
        for (std::size_t chunk : {std::size_t{1}, std::size_t{8}, std::size_t{5000}, std::size_t{16383},
                                  std::size_t{16385}, std::size_t{40000}, total}) {
            const run_result r = run(cipher, 8, mode, chunk);
            EXPECT_EQ(r.failure, MSG_NONE) << mode << " by " << chunk;
            EXPECT_EQ(r.received, carried) << mode << " by " << chunk;
            EXPECT_TRUE(r.cleared);
        }
    }
}

TEST(decryption_stream, runs_the_sliced_des_only_when_asked_and_supported) {
    EXPECT_TRUE(runs_sliced_des(des_path::fastest, true));
    EXPECT_FALSE(runs_sliced_des(des_path::fastest, false));
    EXPECT_FALSE(runs_sliced_des(des_path::table, true));
    EXPECT_FALSE(runs_sliced_des(des_path::table, false));

    recording_sink sink;
    EXPECT_EQ(decryption_stream(sink).sliced(), des_sliced_supported());
    EXPECT_FALSE(decryption_stream(sink, des_path::table).sliced());
}

// The sliced and the table path give the same bytes, and the right ones: whole batches, a
// last buffer of 125 blocks (sliced), of 131 = 128 + 3 (three through the table), of 5 (all
// through the table).
TEST(decryption_stream, sliced_and_table_paths_give_identical_plaintext) {
    const std::uint32_t modes[] = {BLOCK_MODE_ECB, BLOCK_MODE_CBC, BLOCK_MODE_CFB, BLOCK_MODE_OFB, 1};
    const std::size_t chunks[] = {1, 8, 5000, 16383, 16385, 40000, 3 * stream_chunk_size + 1000};
    for (std::uint32_t length : {8u, 16u}) {
        const std::size_t totals[] = {3 * stream_chunk_size + 125 * length, stream_chunk_size + 131 * length,
                                      2 * stream_chunk_size + 5 * length};
        for (std::size_t total : totals) {
            for (std::uint32_t mode : modes) {
                bytes carried;
                const bytes cipher = encrypt(framed(9, 4, total, carried, mode + length), length, mode);
                for (std::size_t chunk : chunks) {
                    const run_result sliced = run(cipher, length, mode, chunk);
                    const run_result table = run(cipher, length, mode, chunk, des_path::table);
                    ASSERT_EQ(sliced.failure, MSG_NONE) << length << "/" << mode << " by " << chunk;
                    ASSERT_EQ(table.failure, MSG_NONE) << length << "/" << mode << " by " << chunk;
                    EXPECT_EQ(sliced.received, carried) << length << "/" << mode << "/" << total << " by " << chunk;
                    EXPECT_EQ(table.received, carried) << length << "/" << mode << "/" << total << " by " << chunk;
                    EXPECT_EQ(sliced.feeds, table.feeds) << length << "/" << mode << " by " << chunk;
                    EXPECT_TRUE(sliced.cleared && table.cleared);
                }
            }
        }
    }
}

TEST(decryption_stream, wider_blocks_round_trip_in_every_mode) {
    for (std::uint32_t length : {16u, 32u, 128u}) {
        for (std::uint32_t mode : cipher_modes) {
            bytes carried;
            const bytes cipher = encrypt(framed(1, length, 2 * stream_chunk_size + 4 * length, carried), length, mode);
            for (std::size_t chunk : {std::size_t{3}, std::size_t{stream_chunk_size}, std::size_t{40000}}) {
                const run_result r = run(cipher, length, mode, chunk);
                EXPECT_EQ(r.failure, MSG_NONE) << length << "/" << mode << " by " << chunk;
                EXPECT_EQ(r.received, carried) << length << "/" << mode << " by " << chunk;
            }
        }
    }
}

// Framing checks, run on raw bytes (mode 1) and on CBC ciphertext of the same plaintext.
struct framing_case {
    const char* what;
    std::uint32_t s;
    std::uint32_t p;
    std::size_t total;
    message_id expected;
    std::size_t fed;  // object data bytes handed on when it succeeds
};

class framing : public testing::TestWithParam<std::uint32_t> {};

TEST_P(framing, start_offset_and_padding_checks) {
    const std::uint32_t mode = GetParam();
    const framing_case cases[] = {
        {"s = 33 accepted", 33, 1, 64, MSG_NONE, 64 - 33 - 1},
        {"s = 34 in a one-buffer stream", 34, 1, 64, MSG_CORRUPTED_DATA, 0},
        {"s = 34 in the first of two buffers", 34, 1, stream_chunk_size + 8, MSG_CORRUPTED_DATA, 0},
        {"8 bytes, s = 1, p = 7: nothing to feed", 1, 7, 8, MSG_NONE, 0},
        {"8 bytes, s = 7, p = 1: nothing to feed", 7, 1, 8, MSG_NONE, 0},
        {"8 bytes, s = 7, p = 2: padding reaches the prefix", 7, 2, 8, MSG_CORRUPTED_DATA, 0},
        {"8 bytes, s = 8: offset not below the bytes held", 8, 0, 8, MSG_CORRUPTED_DATA, 0},
        {"s = 0: the offset byte is object data", 0, 1, 16, MSG_NONE, 15},
        {"p = 0: the count byte is object data", 2, 0, 16, MSG_NONE, 14},
        {"s = 0 and p = 0: everything is object data", 0, 0, 24, MSG_NONE, 24},
        {"p = 8 drops a whole block", 3, 8, 32, MSG_NONE, 32 - 3 - 8},
        {"p = 9 is above the block length", 3, 9, 32, MSG_CORRUPTED_DATA, 0},
        {"p = 255", 3, 255, 32, MSG_CORRUPTED_DATA, 0},
        {"p = 8 over two buffers", 20, 8, stream_chunk_size + 8, MSG_NONE, stream_chunk_size - 20},
        {"p = 9 over two buffers", 20, 9, stream_chunk_size + 16, MSG_CORRUPTED_DATA, stream_chunk_size - 20},
        {"16385 bytes: one byte held at the end", 4, 1, stream_chunk_size + 1, MSG_CORRUPTED_DATA,
         stream_chunk_size - 4},
        {"12 bytes: not a multiple of the block", 1, 1, 12, MSG_CORRUPTED_DATA, 0},
        {"16384 + 4 bytes", 4, 1, stream_chunk_size + 4, MSG_CORRUPTED_DATA, stream_chunk_size - 4},
    };
    for (const auto& c : cases) {
        bytes carried;
        const bytes plain = framed(c.s, c.p, c.total, carried);
        const run_result r = run(encrypt(plain, 8, mode), 8, mode, stream_chunk_size);
        EXPECT_EQ(r.failure, c.expected) << c.what;
        if (c.expected == MSG_NONE) {
            EXPECT_EQ(r.received, carried) << c.what;
            EXPECT_EQ(r.received.size(), c.fed) << c.what;
        } else {
            EXPECT_EQ(r.received.size(), c.fed) << c.what;
            EXPECT_EQ(r.received, bytes(plain.begin() + c.s, plain.begin() + c.s + r.received.size())) << c.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(modes, framing, testing::Values(1u, BLOCK_MODE_CBC));

TEST(decryption_stream, other_modes_pass_the_bytes_through) {
    bytes raw(40);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(0x40 + i);
    raw[0] = 3;       // taken as the start offset as it stands
    raw.back() = 4;   // and the padding count
    for (std::uint32_t mode : {0u, 1u, 6u, 7u, 0xFFFFFFFFu}) {
        const run_result r = run(raw, 8, mode, 7);
        EXPECT_EQ(r.failure, MSG_NONE) << mode;
        EXPECT_EQ(r.received, bytes(raw.begin() + 3, raw.end() - 4)) << mode;
    }
}

TEST(decryption_stream, cbc_first_block_is_decipherment_xor_enciphered_key_id) {
    des_schedule schedule;
    des_set_key(schedule, material);
    std::uint8_t iv[8];
    des_encrypt_block(schedule, key_id, iv);

    // Pick a first plaintext block, make c0 = E(p0 ^ E(V)) explicitly; the stream must give p0
    // back, that is p0 = D(c0) ^ E(V).
    const std::uint8_t p0[8] = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0};  // s = 0, p = 0
    std::uint8_t c0[8];
    for (int i = 0; i < 8; ++i) c0[i] = p0[i] ^ iv[i];
    des_encrypt_block(schedule, c0, c0);

    std::uint8_t check[8];
    des_decrypt_block(schedule, c0, check);
    for (int i = 0; i < 8; ++i) check[i] ^= iv[i];
    ASSERT_EQ(bytes(check, check + 8), bytes(p0, p0 + 8));

    const run_result r = run(bytes(c0, c0 + 8), 8, BLOCK_MODE_CBC, 8);
    EXPECT_EQ(r.failure, MSG_NONE);
    EXPECT_EQ(r.received, bytes(p0, p0 + 8));

    // Using V itself as the initialisation vector, as textbook CBC would, gives other bytes.
    std::uint8_t textbook[8];
    des_decrypt_block(schedule, c0, textbook);
    for (int i = 0; i < 8; ++i) textbook[i] ^= key_id[i];
    EXPECT_NE(bytes(textbook, textbook + 8), bytes(p0, p0 + 8));
}

// With blocks wider than DES's 8 bytes, bytes 8.. of the register start as key id bytes
// 8..15 (and zero beyond 16), take part in the XOR only, and are never enciphered.
TEST(decryption_stream, wide_block_bytes_beyond_des_follow_the_register_rules) {
    for (std::uint32_t mode : cipher_modes) {
        bytes carried;
        const bytes plain = framed(0, 0, 96, carried, 9);
        const bytes cipher = encrypt(plain, 32, mode);
        const run_result r = run(cipher, 32, mode, 5);
        ASSERT_EQ(r.failure, MSG_NONE) << mode;
        ASSERT_EQ(r.received, plain) << mode;
        // First block: bytes 8..15 are left by ECB and XORed with key id bytes 8..15 by the
        // other modes; bytes 16..31 meet a zero register and come out as they went in.
        for (std::size_t i = 8; i < 32; ++i) {
            const std::uint8_t reg = i < 16 && mode != BLOCK_MODE_ECB ? key_id[i] : 0;
            EXPECT_EQ(r.received[i], cipher[i] ^ reg) << mode << " byte " << i;
        }
    }
}

TEST(decryption_stream, key_and_register_are_cleared_before_the_end_check) {
    bytes carried;
    const bytes cipher = encrypt(framed(2, 2, 64, carried), 8, BLOCK_MODE_OFB);
    recording_sink sink;
    sink.refuse_end = true;
    decryption_stream stream(sink);
    stream.set_key(material);
    EXPECT_FALSE(stream.secrets_cleared());
    stream.begin(key_id, 8, BLOCK_MODE_OFB);
    stream.push(cipher.data(), static_cast<std::uint32_t>(cipher.size()));
    try {
        stream.finish();
        ADD_FAILURE() << "the sink's end check was not asked";
    } catch (const fatal_failure& failure) {
        EXPECT_EQ(failure.message, MSG_OBJECT_PROCESSING_ERROR);
    }
    EXPECT_EQ(sink.received, carried);
    EXPECT_TRUE(stream.secrets_cleared());
}

TEST(decryption_stream, destructor_wipes_key_register_and_staging_buffer) {
    // A failure ends the run; the key is then cleared by the destructor, which also wipes the
    // staging buffer. Look at the object's storage after destroying it.
    alignas(decryption_stream) static unsigned char storage[sizeof(decryption_stream)];
    recording_sink sink;
    auto* stream = new (storage) decryption_stream(sink);
    stream->set_key(material);
    stream->begin(key_id, 8, BLOCK_MODE_CBC);
    const bytes cipher(100, 0xA7);  // not a multiple of 8
    stream->push(cipher.data(), static_cast<std::uint32_t>(cipher.size()));
    EXPECT_THROW(stream->finish(), fatal_failure);
    stream->~decryption_stream();

    std::size_t non_zero = 0;
    for (std::size_t i = 0; i < sizeof storage; ++i) {
        if (static_cast<volatile unsigned char&>(storage[i]) != 0) ++non_zero;
    }
    // What may stay: the sink reference, the fill count, block length, mode and a flag.
    EXPECT_LE(non_zero, 32u);
}

#ifdef ZENTREL_HAVE_OPENSSL
// OpenSSL's DES with the parcel's byte convention: the 8 bytes of key and block reversed.
block_encryption openssl_des() {
    // Spread the 7 bytes of material into 8 key bytes of 7 bits each.
    std::uint64_t k = 0;
    for (int i = 6; i >= 0; --i) k = (k << 8) | material[i];
    auto key = std::make_shared<DES_key_schedule>();
    DES_cblock fips_key;
    for (int i = 0; i < 8; ++i) fips_key[7 - i] = static_cast<unsigned char>(((k >> (7 * i)) & 0x7F) << 1);
    DES_set_key_unchecked(&fips_key, key.get());
    return [key](std::uint8_t block[8]) {
        DES_cblock in, out;
        for (int i = 0; i < 8; ++i) in[i] = block[7 - i];
        DES_ecb_encrypt(&in, &out, key.get(), DES_ENCRYPT);
        for (int i = 0; i < 8; ++i) block[i] = out[7 - i];
    };
}

TEST(decryption_stream, deciphers_what_openssl_des_enciphered_in_every_mode) {
    for (std::uint32_t mode : cipher_modes) {
        bytes carried;
        const bytes cipher = encrypt(framed(12, 5, 2 * stream_chunk_size + 40, carried, 77), 8, mode, openssl_des());
        const run_result r = run(cipher, 8, mode, 5000);
        EXPECT_EQ(r.failure, MSG_NONE) << mode;
        EXPECT_EQ(r.received, carried) << mode;
    }
}
#endif

}  // namespace
}  // namespace zentrel
