// MD5: published vectors, chunking equivalence, block-boundary lengths, the 64-bit bit count
// and the wiping of the context.
#include "core/crypto/md5_digest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/openssl_reference.h"

namespace zentrel {
namespace {

std::string to_hex(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string digest_hex(const std::string& message) {
    std::uint8_t digest[16];
    md5_digest(message.data(), static_cast<std::uint32_t>(message.size()), digest);
    return to_hex(digest, 16);
}

// Bytes 0, 1, 2, ... 250, 0, 1, ...: a pattern whose period does not divide the block size.
std::vector<std::uint8_t> pattern(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

struct vector_case {
    const char* message;
    const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const vector_case rfc1321_suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(md5_digest, rfc1321_test_suite) {
    for (const vector_case& c : rfc1321_suite) {
        EXPECT_EQ(digest_hex(c.message), c.digest) << "message \"" << c.message << "\"";
    }
}

TEST(md5_digest, million_a_fed_in_odd_pieces) {
    // The widely published digest of one million 'a', across many pieces and blocks.
    const std::string piece(999, 'a');
    md5_context context;
    md5_init(context);
    std::uint32_t left = 1000000;
    while (left != 0) {
        std::uint32_t n = left < piece.size() ? left : static_cast<std::uint32_t>(piece.size());
        md5_update(context, piece.data(), n);
        left -= n;
    }
    std::uint8_t digest[16];
    md5_final(context, digest);
    EXPECT_EQ(to_hex(digest, 16), "7707d6ae4e027c70eea2a935c2296f21");
}

// Lengths where the padding changes shape: the 0x80 byte and the bit count fit in the last
// block up to 55 bytes, need a second block from 56 on. Reference values from Python's hashlib.
TEST(md5_digest, lengths_at_padding_boundaries) {
    const struct {
        std::size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},  {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},  {65, "c743a45e0d2e6a95cb859adae0248435"},
        {119, "8a7bd0732ed6a28ce75f6dabc90e1613"}, {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
        {121, "f6acfca2d47c87f2b14ca038234d3614"}, {128, "e510683b3f5ffe4093d021808bc6ff70"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digest_hex(std::string(c.length, 'a')), c.digest) << c.length << " bytes";
    }
}

TEST(md5_digest, two_pieces_at_every_split_point_equal_one_call) {
    const std::vector<std::uint8_t> input = pattern(200);
    std::uint8_t whole[16];
    md5_digest(input.data(), 200, whole);
    for (std::uint32_t split = 0; split <= 200; ++split) {
        md5_context context;
        md5_init(context);
        md5_update(context, input.data(), split);
        md5_update(context, input.data() + split, 200 - split);
        std::uint8_t pieces[16];
        md5_final(context, pieces);
        EXPECT_EQ(to_hex(pieces, 16), to_hex(whole, 16)) << "split at " << split;
    }
}

TEST(md5_digest, byte_at_a_time_equals_one_call) {
    const std::vector<std::uint8_t> input = pattern(300);
    std::uint8_t whole[16];
    md5_digest(input.data(), 300, whole);
    md5_context context;
    md5_init(context);
    for (std::uint8_t byte : input) md5_update(context, &byte, 1);
    std::uint8_t single[16];
    md5_final(context, single);
    EXPECT_EQ(to_hex(single, 16), to_hex(whole, 16));
}

TEST(md5_digest, final_leaves_no_trace_of_the_input) {
    // A password hashed through the context must not stay in its block buffer or state.
    const std::string password = "correct horse battery staple";
    md5_context context;
    md5_init(context);
    md5_update(context, password.data(), static_cast<std::uint32_t>(password.size()));
    std::uint8_t digest[16];
    md5_final(context, digest);
    const std::uint8_t* raw = reinterpret_cast<const std::uint8_t*>(&context);
    for (std::size_t i = 0; i < sizeof context; ++i) ASSERT_EQ(raw[i], 0) << "context byte " << i;
}

// From 512 MiB on, the bit count no longer fits in 32 bits: its upper word (byte count >> 29)
// must reach the length field. Fed in 16384-byte pieces as the integrity check reads the file.
// Reference value from Python's hashlib.
TEST(md5_digest, region_beyond_512_mib_carries_the_upper_bit_count) {
    const std::uint32_t total = 0x20000000u + 7;
    const std::uint32_t chunk = 16384;
    const std::vector<std::uint8_t> source = pattern(chunk + 251);
    md5_context context;
    md5_init(context);
    for (std::uint32_t offset = 0; offset < total; offset += chunk) {
        const std::uint32_t n = total - offset < chunk ? total - offset : chunk;
        md5_update(context, source.data() + offset % 251, n);
    }
    std::uint8_t digest[16];
    md5_final(context, digest);
    EXPECT_EQ(to_hex(digest, 16), "451a386c1638a361ef6ab7e60713f512");
}

#ifdef ZENTREL_HAVE_OPENSSL
TEST(md5_digest, every_length_up_to_300_matches_openssl) {
    const std::vector<std::uint8_t> input = pattern(300);
    for (std::uint32_t length = 0; length <= 300; ++length) {
        std::uint8_t ours[16];
        std::uint8_t reference[16];
        md5_digest(input.data(), length, ours);
        MD5(input.data(), length, reference);
        EXPECT_EQ(to_hex(ours, 16), to_hex(reference, 16)) << length << " bytes";
    }
}
#endif

}  // namespace
}  // namespace zentrel
