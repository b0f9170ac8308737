// Key sources: the key id's reserved values, the password digest and the key file lookup.
#include "core/crypto/key_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/crypto/md5_digest.h"
#include "core/base/memory_source.h"
#include "core/base/byte_order.h"

#include "tests/openssl_reference.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// Reads two hex digits at a time and drops a trailing odd digit. std::stoi with base 16 does the
// parsing.
bytes hex(const char* text) {
    bytes out;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return out;
}

TEST(classify_key_id, reserved_values_and_everything_else) {
    struct id_case {
        const char* what;
        bytes id;
        key_source expected;
    };
    bytes password_but_last = hex("F1310000000000000000000000000001");
    bytes raw_but_third = hex("E2AF0200000000000000000000000000");
    bytes ff_but_one = bytes(16, 0xFF);
    ff_but_one[9] = 0xFE;
    const id_case cases[] = {
        {"password", hex("F1310000000000000000000000000000"), key_source::password},
        {"raw key", hex("E2AF0100000000000000000000000000"), key_source::raw_key},
        {"invalid", bytes(16, 0xFF), key_source::invalid},
        {"password id with a last byte set", password_but_last, key_source::key_file},
        {"raw key id with another third byte", raw_but_third, key_source::key_file},
        {"fifteen FF bytes", ff_but_one, key_source::key_file},
        {"all zero", bytes(16, 0), key_source::key_file},
        {"a record id", hex("0123456789ABCDEF0011223344556677"), key_source::key_file},
    };
    // classify_key_id gets only a pointer and reads 16 bytes from it. Every id here is exactly 16
    // bytes.
    for (const auto& c : cases) EXPECT_EQ(classify_key_id(c.id.data()), c.expected) << c.what;
}

TEST(classify_key_id, constants_have_their_documented_bytes) {
    // Pins the exported constants to these exact bytes. The reserved-id cases above and the key
    // files built below depend on them.
    EXPECT_EQ(bytes(password_key_id, password_key_id + 16), hex("F1310000000000000000000000000000"));
    EXPECT_EQ(bytes(raw_key_id, raw_key_id + 16), hex("E2AF0100000000000000000000000000"));
    EXPECT_EQ(bytes(invalid_key_id, invalid_key_id + 16), bytes(16, 0xFF));
    EXPECT_EQ(bytes(key_file_type_id, key_file_type_id + 16), hex("F21AF1828FD7D211BAA1D7CDF1579231"));
}

// Digests worked out from the explicit UTF-16LE bytes of each password.
TEST(derive_password_key, digest_of_the_utf16le_code_units) {
    struct password_case {
        const char* what;
        std::u16string password;
        bool case_insensitive;
        // Shows that derive_password_key changes the caller's string: case-insensitive mode lowers
        // it in place.
        std::u16string hashed;  // the password after derivation (lower-cased in place)
        const char* digest;
    };
    // Case-insensitive mode lowers only A to Z: U+00C4, the euro sign and the CJK character keep
    // their value. The 513 x's and the 513 lowered X's must hash alike. The empty case is the
    // well-known MD5 of zero bytes.
    const password_case cases[] = {
        {"case-sensitive keeps capitals", u"Secret", false, u"Secret", "a43e39d3b4f9432b181a2cc968e58102"},
        {"case-insensitive lowers A..Z", u"SeCrEt", true, u"secret", "098b021580ff4c0248f029e427f0bc1a"},
        {"already lower", u"secret", true, u"secret", "098b021580ff4c0248f029e427f0bc1a"},
        {"only A..Z are lowered", u"\u00C4BC \u20AC\u65E5", true, u"\u00C4bc \u20AC\u65E5",
         "e3d285138a049a8bf21562124b59d300"},
        {"non-ASCII case-sensitive", u"\u00C4BC \u20AC\u65E5", false, u"\u00C4BC \u20AC\u65E5",
         "2077308f38a163141aa1dccb8cee4dce"},
        {"longer than one piece", std::u16string(513, u'x'), false, std::u16string(513, u'x'),
         "16166b7c410ba252a262cf4347f5f7f2"},
        {"capital X lowered over many pieces", std::u16string(513, u'X'), true, std::u16string(513, u'x'),
         "16166b7c410ba252a262cf4347f5f7f2"},
        {"empty", u"", true, u"", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const auto& c : cases) {
        std::u16string password = c.password;
        std::uint8_t digest[16];
        derive_password_key(password, c.case_insensitive, digest);
        EXPECT_EQ(bytes(digest, digest + 16), hex(c.digest)) << c.what;
        EXPECT_EQ(password, c.hashed) << c.what;
    }
}

TEST(derive_password_key, equals_md5_of_the_explicit_bytes) {
    // "Ab\u00e9\u4e2d" as UTF-16LE, spelled out.
    const std::uint8_t explicit_bytes[] = {0x61, 0x00, 0x62, 0x00, 0xE9, 0x00, 0x2D, 0x4E};
    // Worked bytes: A and B are lowered to 0x61 and 0x62 because the call is case-insensitive.
    // U+00E9 stays 0xE9 00, and U+4E2D is stored low byte first as 2D 4E.
    std::u16string password = u"AB\u00E9\u4E2D";
    std::uint8_t derived[16];
    derive_password_key(password, true, derived);

    std::uint8_t expected[16];
    md5_digest(explicit_bytes, sizeof explicit_bytes, expected);
    EXPECT_EQ(bytes(derived, derived + 16), bytes(expected, expected + 16));
#ifdef ZENTREL_HAVE_OPENSSL
    std::uint8_t oracle[16];
    // OpenSSL's MD5 gives an independent second check of the same 8 bytes.
    MD5(explicit_bytes, sizeof explicit_bytes, oracle);
    EXPECT_EQ(bytes(derived, derived + 16), bytes(oracle, oracle + 16));
#endif
}

// Key files.

const bytes file_id = hex("00112233445566778899AABBCCDDEEFF");
const bytes wanted = hex("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");

bytes record_data(std::uint8_t seed) {
    bytes data(key_record_data_size);
    // The data is seed + 3i truncated to 8 bits. The seed is the record index, so byte 0 already
    // tells which record's data came back.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(seed + i * 3);
    return data;
}

struct key_file_shape {
    bytes type = bytes(key_file_type_id, key_file_type_id + 16);
    std::uint16_t version = 512;
    bytes id = file_id;
    std::vector<bytes> record_ids;
    std::size_t extra = 0;  // bytes of a cut record after the whole ones
};

bytes key_file(const key_file_shape& shape) {
    // Layout built here: the 16-byte type at 0, a little-endian 16-bit version at 16, and the file
    // id at key_file_id_offset. Then comes 0xEE filler up to key_file_records_offset. Each record
    // follows as a 16-byte id plus key_record_data_size data bytes, and extra 0x5A bytes come
    // last.
    bytes f(key_file_records_offset, 0xEE);  // the unread regions hold anything
    std::memcpy(f.data(), shape.type.data(), 16);
    store_le16(f.data() + 16, shape.version);
    std::memcpy(f.data() + key_file_id_offset, shape.id.data(), 16);
    for (std::size_t i = 0; i < shape.record_ids.size(); ++i) {
        f.insert(f.end(), shape.record_ids[i].begin(), shape.record_ids[i].end());
        const bytes data = record_data(static_cast<std::uint8_t>(i));
        f.insert(f.end(), data.begin(), data.end());
    }
    f.resize(f.size() + shape.extra, 0x5A);
    return f;
}

struct lookup_result {
    message_id message = MSG_NONE;
    std::int32_t system_error = 0;
    bytes key_data;
};

lookup_result look_up(const bytes& file_bytes) {
    memory_source file(file_bytes);
    lookup_result result;
    std::uint8_t key_data[key_record_data_size];
    std::memset(key_data, 0x77, sizeof key_data);
    try {
        result.message = find_key_record(file, file_id.data(), wanted.data(), key_data);
    } catch (const sys_error& error) {
        // A sys_error becomes its code, and message stays MSG_NONE. The key data is still copied
        // afterwards, so failure paths can be checked too.
        result.system_error = error.code;
    }
    result.key_data.assign(key_data, key_data + key_record_data_size);
    return result;
}

TEST(find_key_record, checks_and_lookup) {
    const bytes other1 = hex("01010101010101010101010101010101");
    const bytes other2 = hex("02020202020202020202020202020202");
    struct lookup_case {
        const char* what;
        key_file_shape shape;
        message_id message;
        std::int32_t system_error;
        int record;  // index of the record whose data is returned, -1: none
    };
    // Builds each case from the valid default with one change applied by the lambda.
    auto shape = [](auto change) {
        key_file_shape s;
        change(s);
        return s;
    };
    // Only versions above 512 are rejected (0 and 512 pass). The checks run in order: type, then
    // version, then file id. A match stops the search, so a cut record after it is harmless. A cut
    // record reached without a match, or no records at all, gives SYS_END_OF_FILE. Ending cleanly
    // after the last record gives MSG_KEY_NOT_FOUND.
    const lookup_case cases[] = {
        {"found in the last record",
         shape([&](key_file_shape& s) { s.record_ids = {other1, other2, wanted}; }), MSG_NONE, 0, 2},
        {"found in the first record; the rest is not read",
         shape([&](key_file_shape& s) { s.record_ids = {wanted, other1}; s.extra = 7; }), MSG_NONE, 0, 0},
        {"the first matching record wins",
         shape([&](key_file_shape& s) { s.record_ids = {other1, wanted, wanted}; }), MSG_NONE, 0, 1},
        {"ends exactly after a non-matching record",
         shape([&](key_file_shape& s) { s.record_ids = {other1, other2}; }), MSG_KEY_NOT_FOUND, 0, -1},
        {"ends inside a record",
         shape([&](key_file_shape& s) { s.record_ids = {other1}; s.extra = 100; }), MSG_NONE, SYS_END_OF_FILE, -1},
        {"ends inside the record identifier",
         shape([&](key_file_shape& s) { s.record_ids = {other1}; s.extra = 10; }), MSG_NONE, SYS_END_OF_FILE, -1},
        {"no records at all", shape([](key_file_shape&) {}), MSG_NONE, SYS_END_OF_FILE, -1},
        {"version 512", shape([&](key_file_shape& s) { s.record_ids = {wanted}; }), MSG_NONE, 0, 0},
        {"version 0", shape([&](key_file_shape& s) { s.version = 0; s.record_ids = {wanted}; }), MSG_NONE, 0, 0},
        {"version 513", shape([&](key_file_shape& s) { s.version = 513; s.record_ids = {wanted}; }),
         MSG_INVALID_KEY_FILE_VERSION, 0, -1},
        {"version 65535", shape([&](key_file_shape& s) { s.version = 0xFFFF; s.record_ids = {wanted}; }),
         MSG_INVALID_KEY_FILE_VERSION, 0, -1},
        {"wrong type", shape([&](key_file_shape& s) { s.type[15] ^= 1; s.record_ids = {wanted}; }),
         MSG_INVALID_KEY_FILE, 0, -1},
        {"wrong key file id", shape([&](key_file_shape& s) { s.id[0] ^= 0x80; s.record_ids = {wanted}; }),
         MSG_WRONG_KEY_FILE, 0, -1},
        {"type checked before version",
         shape([&](key_file_shape& s) { s.type[0] = 0; s.version = 600; s.record_ids = {wanted}; }),
         MSG_INVALID_KEY_FILE, 0, -1},
        {"version checked before the key file id",
         shape([&](key_file_shape& s) { s.version = 600; s.id[3] = 0; s.record_ids = {wanted}; }),
         MSG_INVALID_KEY_FILE_VERSION, 0, -1},
    };
    for (const auto& c : cases) {
        const lookup_result r = look_up(key_file(c.shape));
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.system_error, c.system_error) << c.what;
        if (c.record >= 0) {
            EXPECT_EQ(r.key_data, record_data(static_cast<std::uint8_t>(c.record))) << c.what;
        }
        // After a miss or a read error, the output must be all zeros. It must hold neither the
        // 0x77 fill nor the data of a record that did not match.
        if (c.message == MSG_KEY_NOT_FOUND || c.system_error != 0) {
            // The key data of records that did not match is not left behind.
            EXPECT_EQ(r.key_data, bytes(key_record_data_size, 0)) << c.what;
        }
    }
}

TEST(find_key_record, files_cut_inside_the_header_are_end_of_file_errors) {
    const bytes whole = key_file([] {
        key_file_shape s;
        s.record_ids = {wanted};
        return s;
    }());
    // Length 0 and 15 cut inside the type, and 17 splits the two version bytes. Every cut length
    // must raise SYS_END_OF_FILE rather than return a message.
    for (std::size_t length : {std::size_t{0}, std::size_t{15}, std::size_t{17}, std::size_t{60}, std::size_t{577}}) {
        const lookup_result r = look_up(bytes(whole.begin(), whole.begin() + length));
        EXPECT_EQ(r.system_error, SYS_END_OF_FILE) << length;
    }
}

}  // namespace
}  // namespace zentrel
