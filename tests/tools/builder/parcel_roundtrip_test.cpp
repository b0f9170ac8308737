// Parcels built with the builder and read back with the core the way the extractor reads
// them: digest, header, comment block, decryption in every block mode with a password or a
// key record, and every object kind compared field by field and byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/crypto/md5_digest.h"
#include "core/crypto/key_source.h"
#include "tests/tools/builder/parcel_reading.h"
#include "core/base/byte_order.h"
#include "tools/builder/parcel_writer.h"

namespace zentrel {
namespace {

using namespace testing_support;

// Incompressible bytes from a fixed seed (xorshift32), so failures repeat.
bytes noise(std::size_t length, std::uint32_t seed) {
    // Seeding with the low bit forced on keeps the state nonzero, because an all-zero xorshift
    // state stays zero and would give a buffer of zeros.
    bytes out(length);
    std::uint32_t x = seed | 1;
    for (auto& byte : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the top byte of each state is kept, so consecutive bytes come from successive
        // states.
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Builds repeating readable text, which compresses well, to contrast with noise().
bytes text(std::size_t length) {
    static const char line[] = "The quick brown fox jumps over the lazy dog. 0123456789\r\n";
    bytes out(length);
    // The line's trailing NUL is excluded from the modulus, so the text cycles through the visible
    // characters and CRLF only; for example index 58 maps back to 'T'.
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(line[i % (sizeof line - 1)]);
    return out;
}

// Every object kind, with the contents it carries and the record the parser must deliver.
struct sample_objects {
    bytes notes = text(3000);
    // 16384 * 3 + 1000 is 50152 bytes.
    bytes big = noise(16384 * 3 + 1000, 7);  // spans several staging buffers, hardly compresses
    bytes bitmap = noise(5000, 11);
    bytes metafile_bytes = noise(700, 13);
    bytes splash_bitmap = text(20000);
    bytes uninstaller = noise(20000, 17);
    // The third time is all ones, so any truncation of the 64-bit fields would show up in the
    // comparison.
    file_times times{0x01D9A1B2C3D4E5F6ull, 0x0000000100000002ull, 0xFFFFFFFFFFFFFFFFull};
    // "User|" is 5 units and 254 more make 259.
    std::u16string long_path = u"User|" + std::u16string(254, u'x');  // 259 units, the most allowed
    shortcut_strings link{u"Desktop|Notes", u"User|docs\\notes.txt", u"/x \"a b\"", u"Notes \u00e9\u20ac", u""};
    std::u16string comment_text = u"Read me\r\nline two \u00e9\u20ac\U0001F600";

    // Writes one object of each kind in a fixed order; expected() must list the records in exactly
    // this order, because expect_same_objects compares the lists as given.
    void write(object_stream_writer& objects) const {
        objects.colour_background(0x00FF8040, 0x00102030, 2);
        objects.comment(comment_text);
        objects.directory(0x10, u"User|docs");
        objects.file(TAG_FILE_ASK, 0x20, times, u"User|docs\\notes.txt", memory_content(notes));
        // The only file with more content than one staging buffer.
        objects.file(TAG_FILE_REPLACE, 0x01, file_times{1, 2, 3}, u"User|big.bin", memory_content(big));
        // A file with no content at all, expected back with empty data.
        objects.file(TAG_FILE_ASK, 0x80, file_times{0, 0, 0}, u"User|empty.txt", empty_content());
        // Only the first 10 bytes of notes are stored; the matching record slices notes the same
        // way.
        objects.file(TAG_FILE_REPLACE, 0x20, times, long_path, memory_content(notes.data(), 10));
        // The second argument has no counterpart in the expected record: only the tile value and
        // the bytes are checked.
        objects.bitmap_background(1, 0xDEADBEEF, memory_content(bitmap));
        // The four signed coordinates come back as left, top, right and bottom; the trailing 7 is
        // not part of the expected record, which has tile 0.
        objects.metafile(-10, 20, 300, -400, 7, memory_content(metafile_bytes));
        objects.splash(0, memory_content(splash_bitmap));
        objects.uninstall(0x21, times, u"Zentrel Test Suite", memory_content(uninstaller));
        objects.shortcut(link);  // an empty last field: the end tag lets the parser see it
        objects.end();
    }

    // Builds the records the reader should deliver for write(), field by field, with every unset
    // field left at its default.
    std::vector<recorded_object> expected() const {
        std::vector<recorded_object> list;
        recorded_object colour;
        colour.kind = object_kind::colour_background;
        colour.colours[0] = 0x00FF8040;
        colour.colours[1] = 0x00102030;
        colour.colours[2] = 2;
        list.push_back(colour);

        recorded_object comment;
        comment.kind = object_kind::comment;
        comment.strings = {comment_text};
        list.push_back(comment);

        recorded_object directory;
        directory.kind = object_kind::directory;
        directory.attributes = 0x10;
        directory.strings = {u"User|docs"};
        list.push_back(directory);

        list.push_back(file_record(TAG_FILE_ASK, 0x20, times, u"User|docs\\notes.txt", notes));
        list.push_back(file_record(TAG_FILE_REPLACE, 0x01, file_times{1, 2, 3}, u"User|big.bin", big));
        list.push_back(file_record(TAG_FILE_ASK, 0x80, file_times{0, 0, 0}, u"User|empty.txt", bytes()));
        list.push_back(file_record(TAG_FILE_REPLACE, 0x20, times, long_path, bytes(notes.begin(), notes.begin() + 10)));
        list.push_back(picture_record(picture_kind::background_bitmap, 1, 0, 0, 0, 0, bitmap));
        list.push_back(picture_record(picture_kind::metafile, 0, -10, 20, 300, -400, metafile_bytes));
        list.push_back(picture_record(picture_kind::splash, 0, 0, 0, 0, 0, splash_bitmap));

        // Reuses the file record layout with tag 0, then relabels it, since an uninstall record
        // carries attributes, times, a name and data like a file.
        recorded_object uninstall = file_record(0, 0x21, times, u"Zentrel Test Suite", uninstaller);
        uninstall.kind = object_kind::uninstall;
        list.push_back(uninstall);

        recorded_object shortcut;
        shortcut.kind = object_kind::shortcut;
        // The five strings are listed in declaration order, including the empty icon field, which
        // must come back as an empty string rather than be dropped.
        shortcut.strings = {link.link_path, link.target, link.arguments, link.description, link.icon_file};
        list.push_back(shortcut);
        return list;
    }

    static recorded_object file_record(std::uint32_t tag, std::uint32_t attributes, file_times file_time,
                                       const std::u16string& path, const bytes& content) {
        recorded_object file;
        file.kind = object_kind::file;
        file.tag = tag;
        file.attributes = attributes;
        file.times = file_time;
        file.strings = {path};
        file.data = content;
        return file;
    }

    static recorded_object picture_record(picture_kind kind, std::uint32_t tile, std::int32_t left, std::int32_t top,
                                          std::int32_t right, std::int32_t bottom, const bytes& content) {
        recorded_object picture;
        picture.kind = object_kind::picture;
        picture.picture.kind = kind;
        picture.picture.tile = tile;
        picture.picture.left = left;
        picture.picture.top = top;
        picture.picture.right = right;
        picture.picture.bottom = bottom;
        picture.data = content;
        return picture;
    }
};

// Built once on first use and shared by every test, so the noise and text buffers are generated
// once.
const sample_objects& samples() {
    static const sample_objects instance;
    return instance;
}

// Wraps the shared samples as the callback build_parcel expects.
object_writer_function write_samples() {
    return [](object_stream_writer& objects) { samples().write(objects); };
}

const bytes& stub() {
    static const bytes instance = noise(1536, 3);
    return instance;
}

// A key file laid out by hand: three records, the key sought in the middle one.
struct hand_made_key_file {
    // Bytes 0x40 to 0x4F.
    std::uint8_t file_id[16];
    // Record r gets ids starting at 0x10 * (r + 1), so the three ids differ in every byte.
    std::uint8_t record_ids[3][16];
    std::uint8_t record_data[3][key_record_data_size];
    bytes file;

    hand_made_key_file() {
        for (int i = 0; i < 16; ++i) file_id[i] = static_cast<std::uint8_t>(0x40 + i);
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; i < 16; ++i) record_ids[r][i] = static_cast<std::uint8_t>(0x10 * (r + 1) + i);
            bytes data = noise(key_record_data_size, 100 + r);
            std::copy(data.begin(), data.end(), record_data[r]);
        }
        // The area before the first record is zero-filled, then the type id at 0, a little-endian
        // version of 1 at 16 and the file id at key_file_id_offset are written over it.
        file.assign(key_file_records_offset, 0);
        std::copy(key_file_type_id, key_file_type_id + 16, file.begin());
        store_le16(&file[16], 1);
        std::copy(file_id, file_id + 16, file.begin() + key_file_id_offset);
        // Each record is its 16-byte id followed directly by key_record_data_size bytes of key
        // data, with no gaps between records.
        for (int r = 0; r < 3; ++r) {
            file.insert(file.end(), record_ids[r], record_ids[r] + 16);
            file.insert(file.end(), record_data[r], record_data[r] + key_record_data_size);
        }
    }
};

enum class key_kind { password, key_record };

struct mode_case {
    std::uint32_t mode;
    key_kind key;
};

std::string case_name(const ::testing::TestParamInfo<mode_case>& info) {
    // Indexed by the mode number itself, so only modes 2..5 have names; the instantiation below
    // must stay within that range.
    static const char* const modes[] = {"", "", "ecb", "cbc", "cfb", "ofb"};
    return std::string(modes[info.param.mode]) + (info.param.key == key_kind::password ? "_password" : "_key_record");
}

class every_mode_and_key : public ::testing::TestWithParam<mode_case> {};

TEST_P(every_mode_and_key, every_object_kind_reads_back_unchanged) {
    const mode_case c = GetParam();
    parcel_options options;
    options.set_block_mode(c.mode);
    options.title = u"Round trip";

    // Zeroed so that any bytes a key source does not fill stay defined.
    std::uint8_t material[16] = {};
    parcel_key key;
    hand_made_key_file key_file;
    // The builder gets its key from the test's parcel_key, while material is produced
    // independently the way the extractor would, so a mismatch between the two paths makes the
    // read fail.
    if (c.key == key_kind::password) {
        key = password_key(u"correct horse", false);
        std::u16string password = u"correct horse";
        derive_password_key(password, false, material);  // what the extractor does
    } else {
        // The extractor's way: find the record the parcel names in the key file.
        memory_source source(key_file.file);
        key = key_file_key(source, key_file.record_ids[1]);
        // A second source over the same bytes, so the builder's lookup and this one do not share a
        // position.
        memory_source extractor_view(key_file.file);
        std::uint8_t key_data[key_record_data_size];
        // The lookup is by file id and record id, here the middle record, and MSG_NONE means it
        // was found.
        ASSERT_EQ(MSG_NONE, find_key_record(extractor_view, key_file.file_id, key_file.record_ids[1], key_data));
        // Only the first 16 bytes of the record's key data are passed on as key material.
        std::memcpy(material, key_data, 16);
    }

    const bytes parcel = build_parcel(stub(), key, options, write_samples());
    // Asserted, since reading a parcel whose digest does not match would make the remaining checks
    // meaningless.
    ASSERT_TRUE(digest_matches(parcel));
    EXPECT_TRUE(std::equal(stub().begin(), stub().end(), parcel.begin()));

    const read_parcel_result result = read_parcel(parcel, material);
    // The header starts right after the stub, so its recorded offset equals the stub length.
    EXPECT_EQ(stub().size(), result.layout.header.header_offset);
    EXPECT_EQ(c.mode, result.layout.header.block_mode());
    // The key ids recorded in the header must be the ones the key named, byte for byte.
    EXPECT_EQ(0, std::memcmp(key.key_id.data(), result.layout.header.key_id, 16));
    EXPECT_EQ(0, std::memcmp(key.key_file_id.data(), result.layout.header.key_file_id, 16));
    // The enciphered data is always a whole number of 8-byte blocks, which padding guarantees.
    EXPECT_EQ(0u, result.layout.data_length % 8);
    expect_same_objects(samples().expected(), result.objects);
    // Directory, four files, uninstall and shortcut ask for the target directory first.
    EXPECT_EQ(7, result.target_directory_asks);
}

TEST_P(every_mode_and_key, another_key_does_not_read_back) {
    const mode_case c = GetParam();
    parcel_options options;
    options.set_block_mode(c.mode);
    const bytes parcel = build_parcel(stub(), password_key(u"right", false), options, write_samples());
    std::uint8_t wrong[16];
    std::u16string password = u"wrong";
    derive_password_key(password, false, wrong);
    // The wrong material must end the read with fatal_failure, not hand back garbage objects.
    EXPECT_THROW(read_parcel(parcel, wrong), fatal_failure);
}

INSTANTIATE_TEST_SUITE_P(builder, every_mode_and_key,
                         ::testing::Values(mode_case{BLOCK_MODE_ECB, key_kind::password},
                                           mode_case{BLOCK_MODE_CBC, key_kind::password},
                                           mode_case{BLOCK_MODE_CFB, key_kind::password},
                                           mode_case{BLOCK_MODE_OFB, key_kind::password},
                                           mode_case{BLOCK_MODE_ECB, key_kind::key_record},
                                           mode_case{BLOCK_MODE_CBC, key_kind::key_record},
                                           mode_case{BLOCK_MODE_CFB, key_kind::key_record},
                                           mode_case{BLOCK_MODE_OFB, key_kind::key_record}),
                         case_name);

std::array<std::uint8_t, 16> material_of(const std::u16string& text, bool case_insensitive) {
    std::array<std::uint8_t, 16> material{};
    std::u16string password = text;
    // Derives the material the extractor would use for this password and case setting.
    derive_password_key(password, case_insensitive, material.data());
    return material;
}

TEST(parcel_roundtrip, any_chunking_of_the_encrypted_data_reads_the_same) {
    parcel_options options;
    // A single mode is enough here, since the test varies only how the ciphertext is fed to the
    // reader.
    options.set_block_mode(BLOCK_MODE_CFB);
    const bytes parcel = build_parcel(stub(), password_key(u"pw", false), options, write_samples());
    const auto material = material_of(u"pw", false);
    // Chunks of one byte, of a size that is not a multiple of 8, of exactly one staging buffer,
    // and of more than two buffers must all decrypt to the same objects.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5000}, std::size_t{16384}, std::size_t{40000}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        expect_same_objects(samples().expected(), read_parcel(parcel, material.data(), chunk).objects);
    }
}

TEST(parcel_roundtrip, deterministic_mode_repeats_and_start_offset_changes_only_the_ciphertext) {
    parcel_options options;
    // Fixes the start offset at 5 and the filler at 0xA5, taking away the randomness so two builds
    // can be compared byte for byte.
    options.set_deterministic(5, 0xA5);
    const parcel_key key = password_key(u"pw", false);
    const bytes first = build_parcel(stub(), key, options, write_samples());
    const bytes second = build_parcel(stub(), key, options, write_samples());
    EXPECT_TRUE(first == second);

    // Changing only the start offset changes the plaintext of the first block.
    options.set_deterministic(6, 0xA5);
    const bytes shifted = build_parcel(stub(), key, options, write_samples());
    const auto material = material_of(u"pw", false);
    const read_parcel_result a = read_parcel(first, material.data());
    const read_parcel_result b = read_parcel(shifted, material.data());
    // The data starts at the same place in both, since the header does not depend on the start
    // offset.
    ASSERT_EQ(a.layout.data_start, b.layout.data_start);
    // The first 8-byte block at data_start must differ between the two parcels.
    EXPECT_FALSE(std::equal(first.begin() + a.layout.data_start, first.begin() + a.layout.data_start + 8,
                            shifted.begin() + b.layout.data_start));
    // Yet both read back to identical objects, the same as the samples.
    expect_same_objects(a.objects, b.objects);
    expect_same_objects(samples().expected(), b.objects);
}

TEST(parcel_roundtrip, random_framing_differs_between_builds_and_reads_back) {
    const parcel_key key = password_key(u"pw", false);
    const parcel_options options;  // random start offset and filler
    const bytes first = build_parcel(stub(), key, options, write_samples());
    const bytes second = build_parcel(stub(), key, options, write_samples());
    // With random framing two builds from identical input differ, and each still reads back
    // unchanged.
    EXPECT_FALSE(first == second);
    const auto material = material_of(u"pw", false);
    expect_same_objects(samples().expected(), read_parcel(first, material.data()).objects);
    expect_same_objects(samples().expected(), read_parcel(second, material.data()).objects);
}

// Every start offset, with object data of several lengths so that every padding count 1..8
// occurs; s = 0 needs a stream whose first byte is 0 (a shortcut tag).
TEST(parcel_roundtrip, every_start_offset_and_padding_count_reads_back) {
    const auto material = material_of(u"pw", false);
    const parcel_key key = password_key(u"pw", false);
    // max_start_offset is included in the range of start offsets tested.
    for (unsigned s = 0; s <= max_start_offset; ++s) {
        // Each extra unit in the link path adds two bytes to the stream, so the four lengths shift
        // where the stream ends against the 8-byte blocks.
        for (std::size_t name_units = 0; name_units < 4; ++name_units) {
            SCOPED_TRACE("s " + std::to_string(s) + ", name " + std::to_string(name_units));
            parcel_options options;
            options.set_deterministic(static_cast<std::uint8_t>(s), 0x5A);
            // Only the first and last strings are checked below; the two empty strings in between
            // must not shift the fields that follow them.
            const shortcut_strings link{std::u16string(name_units, u'n'), u"t", u"", u"", u"i"};
            const bytes parcel = build_parcel(stub(), key, options, [&](object_stream_writer& objects) {
                objects.shortcut(link);
            });
            const read_parcel_result result = read_parcel(parcel, material.data());
            ASSERT_EQ(1u, result.objects.size());
            EXPECT_EQ(link.link_path, result.objects[0].strings[0]);
            EXPECT_EQ(u"i", result.objects[0].strings[4]);
        }
    }
}

TEST(parcel_roundtrip, start_offset_zero_needs_a_zero_first_byte) {
    parcel_options options;
    // Start offset 0 with filler 0: the builder must reject any stream whose first byte is not 0.
    options.set_deterministic(0, 0);
    // A directory first is rejected.
    EXPECT_THROW(build_parcel(stub(), password_key(u"pw", false), options,
                              [](object_stream_writer& objects) { objects.directory(0, u"User|d"); }),
                 builder_error);
    // An empty stream has no first byte at all, so it is rejected too.
    EXPECT_THROW(build_parcel(stub(), password_key(u"pw", false), options, [](object_stream_writer&) {}),
                 builder_error);
    // Writing end() first satisfies the rule, and the reader then delivers only the directory that
    // follows.
    const bytes parcel = build_parcel(stub(), password_key(u"pw", false), options, [](object_stream_writer& objects) {
        objects.end();
        objects.directory(0, u"User|d");
    });
    const auto material = material_of(u"pw", false);
    const read_parcel_result result = read_parcel(parcel, material.data());
    ASSERT_EQ(1u, result.objects.size());
    EXPECT_EQ(u"User|d", result.objects[0].strings[0]);
}

TEST(parcel_roundtrip, an_empty_object_stream_reads_back_as_nothing) {
    parcel_options options;
    options.set_deterministic(1, 0);
    // An empty stub puts the header at offset 0.
    const bytes parcel = build_parcel(bytes(), password_key(u"pw", false), options, [](object_stream_writer&) {});
    const auto material = material_of(u"pw", false);
    const read_parcel_result result = read_parcel(parcel, material.data());
    EXPECT_EQ(0u, result.layout.header.header_offset);
    EXPECT_TRUE(result.objects.empty());
    // With no objects the data is one 8-byte block: the start offset byte and 7 bytes of padding.
    EXPECT_EQ(8, result.layout.data_length);  // the start offset and 7 bytes of padding
}

// Modes outside 2..5 are not enciphered: the object stream stands in the file as written.
TEST(parcel_roundtrip, other_modes_pass_the_plaintext_through) {
    // Two values below the enciphered range and two above it, including the largest 32-bit value.
    for (std::uint32_t mode : {0u, 1u, 6u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        parcel_options options;
        options.set_block_mode(mode);
        options.set_deterministic(3, 0xEE);
        const bytes parcel = build_parcel(stub(), password_key(u"pw", false), options,
                                          [](object_stream_writer& objects) { objects.directory(0x10, u"User|d"); });
        const auto material = material_of(u"pw", false);
        const read_parcel_result result = read_parcel(parcel, material.data());
        ASSERT_EQ(1u, result.objects.size());
        const std::size_t data = static_cast<std::size_t>(result.layout.data_start);
        // Since nothing is enciphered, a fixed byte sequence can be compared directly at
        // data_start; it starts with the start offset 3 given above.
        const bytes expected_start = {3, 0xEE, 0xEE, 0xAE, 0x4F, 0x25, 0x7A, 0x10};
        EXPECT_TRUE(std::equal(expected_start.begin(), expected_start.end(), parcel.begin() + data));
    }
}

struct title_case {
    std::size_t units;
    // How many units the reader keeps of a title of the given length.
    std::size_t kept;
};

TEST(parcel_roundtrip, titles_of_any_length_are_stored_whole) {
    // The reader keeps at most 79 units, while the header records the full unit count.
    const title_case cases[] = {{0, 0}, {1, 1}, {79, 79}, {80, 79}, {300, 79}, {65535, 79}};
    const auto material = material_of(u"pw", false);
    for (const title_case& c : cases) {
        SCOPED_TRACE("title units " + std::to_string(c.units));
        parcel_options options;
        for (std::size_t i = 0; i < c.units; ++i) options.title.push_back(static_cast<char16_t>(u'A' + i % 26));
        const bytes parcel = build_parcel(stub(), password_key(u"pw", false), options,
                                          [](object_stream_writer& objects) { objects.directory(0, u"User|d"); });
        const read_parcel_result result = read_parcel(parcel, material.data());
        EXPECT_EQ(c.units, result.layout.header.title_units);
        // Only the first kept units are compared; beyond 79 the rest are stored but not read into
        // the title.
        EXPECT_EQ(options.title.substr(0, c.kept), result.layout.header.title);
        // The whole title is stored, two bytes per unit, between the fixed header and the data, so
        // data_start grows with units even past 79.
        EXPECT_EQ(stub().size() + header_fixed_size + 2 * c.units, result.layout.data_start);
        EXPECT_EQ(1u, result.objects.size());
    }
    parcel_options too_long;
    // 65535 units are accepted above, and 65536 must be rejected.
    too_long.title.assign(65536, u'x');
    EXPECT_THROW(build_parcel(stub(), password_key(u"pw", false), too_long, [](object_stream_writer&) {}),
                 builder_error);
}

TEST(parcel_roundtrip, header_fields_and_comment_are_written_as_given) {
    const std::u16string rich = u"{\\rtf1\\ansi Licence \\b terms\\b0 \u00e9.\\par}";
    parcel_options options;
    // The extra 0x80 bit is not one of the named flags and must pass through unchanged.
    options.flags = FLAG_NO_SUMMARY | FLAG_SECOND_SUMMARY | FLAG_CHECK_PRIVILEGES | FLAG_ASK_TARGET_DIRECTORY | 0x80u;
    // Five 32-bit values written into the header exactly as given, compared below with memcmp.
    options.cipher_params = {{11, 8, 22, 33, BLOCK_MODE_OFB}};
    options.header_comment = rich;
    options.title = u"Setup";
    const parcel_key key = password_key(u"pw", false);
    const bytes parcel = build_parcel(stub(), key, options, [](object_stream_writer& objects) { objects.end(); });
    const auto material = material_of(u"pw", false);
    const read_parcel_result result = read_parcel(parcel, material.data());
    // The builder adds FLAG_HEADER_COMMENT itself because a comment is present.
    EXPECT_EQ(options.flags | FLAG_HEADER_COMMENT, result.layout.header.flags);
    const std::uint32_t params[5] = {11, 8, 22, 33, BLOCK_MODE_OFB};
    EXPECT_EQ(0, std::memcmp(params, result.layout.header.cipher_params, sizeof params));
    EXPECT_TRUE(result.layout.has_comment);
    EXPECT_EQ(rich, result.layout.comment);
    EXPECT_EQ(u"Setup", result.layout.header.title);

    // Without a comment the flag is cleared even when asked for, or the data would be read
    // as a comment block.
    options.header_comment.reset();
    options.flags |= FLAG_HEADER_COMMENT;
    const read_parcel_result plain =
        read_parcel(build_parcel(stub(), key, options, [](object_stream_writer& objects) { objects.end(); }),
                    material.data());
    // The flags read back are the requested ones with FLAG_HEADER_COMMENT removed.
    EXPECT_EQ(options.flags & ~static_cast<std::uint32_t>(FLAG_HEADER_COMMENT), plain.layout.header.flags);
    EXPECT_FALSE(plain.layout.has_comment);
}

TEST(parcel_roundtrip, empty_and_long_header_comments) {
    const auto material = material_of(u"pw", false);
    // An empty comment still counts as present, and 100000 units checks a long block.
    for (std::size_t units : {std::size_t{0}, std::size_t{1}, std::size_t{100000}}) {
        SCOPED_TRACE("comment units " + std::to_string(units));
        parcel_options options;
        options.header_comment = std::u16string(units, u'c');
        const bytes parcel = build_parcel(stub(), password_key(u"pw", false), options,
                                          [](object_stream_writer& objects) { objects.end(); });
        const read_parcel_result result = read_parcel(parcel, material.data());
        // has_comment must be true even for zero units, so an empty comment is kept apart from no
        // comment.
        EXPECT_TRUE(result.layout.has_comment);
        EXPECT_EQ(*options.header_comment, result.layout.comment);
    }
    // The test hook writes another M: one unit short, the text no longer fits.
    parcel_options short_count;
    short_count.header_comment = u"twelve units";
    // The text has 12 units, but the block declares 11.
    short_count.comment_units_override = 11;
    memory_source short_source(build_parcel(stub(), password_key(u"pw", false), short_count,
                                            [](object_stream_writer& objects) { objects.end(); }));
    // The header is read first on the same source, then the comment block, which reports the
    // overridden count.
    read_header(short_source, read_header_offset(short_source));
    EXPECT_EQ(11u, read_header_comment_block(short_source).units);
    try {
        read_parcel_layout(short_source, false);
        ADD_FAILURE() << "a comment longer than its M was accepted";
    } catch (const fatal_failure& failure) {
        // The reader must fail with MSG_INVALID_DESCRIPTION in particular, not with any other
        // error.
        EXPECT_EQ(MSG_INVALID_DESCRIPTION, failure.message);
    }

    // The extractor refuses longer comments before inflating them, so the builder does too.
    parcel_options too_long;
    // One unit over the limit must be refused at build time.
    too_long.header_comment = std::u16string(max_comment_units + 1, u'c');
    EXPECT_THROW(build_parcel(stub(), password_key(u"pw", false), too_long, [](object_stream_writer&) {}),
                 builder_error);
}

TEST(parcel_roundtrip, case_insensitive_password_sets_its_flag_and_lower_cases) {
    const parcel_key key = password_key(u"PassWord-\u00c4Z", true);
    // A case-insensitive key carries the flag the header must get, and a case-sensitive key below
    // carries none.
    EXPECT_EQ(FLAG_CASE_INSENSITIVE_PASSWORD, key.required_flags);
    // The key is the MD5 of the lower-cased UTF-16LE units; only A..Z change.
    const std::u16string lowered = u"password-\u00c4z";
    const bytes units = utf16le_bytes(lowered);
    std::uint8_t digest[16];
    md5_digest(units.data(), static_cast<std::uint32_t>(units.size()), digest);
    // The key material is the first 7 bytes of that digest.
    EXPECT_EQ(0, std::memcmp(digest, key.material.data(), 7));

    const bytes parcel = build_parcel(stub(), key, parcel_options(), write_samples());
    // A password differing only in the case of A..Z derives the same material and opens the
    // parcel.
    const read_parcel_result result = read_parcel(parcel, material_of(u"PASSWORD-\u00c4z", true).data());
    EXPECT_TRUE(result.layout.header.flags & FLAG_CASE_INSENSITIVE_PASSWORD);
    expect_same_objects(samples().expected(), result.objects);

    const parcel_key exact = password_key(u"PassWord", false);
    EXPECT_EQ(0u, exact.required_flags);
    const bytes strict = build_parcel(stub(), exact, parcel_options(), write_samples());
    EXPECT_FALSE(read_parcel(strict, material_of(u"PassWord", false).data()).objects.empty());
    // Without the flag, a password that differs only in case must not read back.
    EXPECT_THROW(read_parcel(strict, material_of(u"password", false).data()), fatal_failure);
}

TEST(parcel_roundtrip, password_key_header_fields) {
    const parcel_key key = password_key(u"x", false);
    // A password key gets an id that the key source classifies as a password.
    EXPECT_EQ(key_source::password, classify_key_id(key.key_id.data()));
    // A password key names no key file, so all 16 bytes of its file id are 0xFF.
    for (std::uint8_t byte : key.key_file_id) EXPECT_EQ(0xFF, byte);
}

TEST(parcel_roundtrip, key_file_errors_are_reported) {
    hand_made_key_file good;
    // Only the first byte is set, the rest are zero, and it matches none of the three record ids.
    std::uint8_t unknown_id[16] = {0x77};
    memory_source missing(good.file);
    EXPECT_THROW(key_file_key(missing, unknown_id), builder_error);

    bytes not_a_key_file = good.file;
    // Flipping one bit of the type id makes the file unrecognised.
    not_a_key_file[0] ^= 1;
    memory_source wrong_type(not_a_key_file);
    EXPECT_THROW(key_file_key(wrong_type, good.record_ids[0]), builder_error);

    bytes newer = good.file;
    // A version other than the 1 written by the constructor must be rejected.
    store_le16(&newer[16], 513);
    memory_source wrong_version(newer);
    EXPECT_THROW(key_file_key(wrong_version, good.record_ids[0]), builder_error);

    // Dropping the last 100 bytes leaves record 2 cut short or gone, so asking for it fails.
    bytes truncated(good.file.begin(), good.file.end() - 100);
    memory_source short_file(truncated);
    EXPECT_THROW(key_file_key(short_file, good.record_ids[2]), builder_error);

    memory_source reserved(good.file);
    // The reserved password id cannot be used to look up a record in a key file.
    EXPECT_THROW(key_file_key(reserved, password_key_id), builder_error);
    // The reserved invalid id is refused when building a key straight from record data.
    EXPECT_THROW(key_record_key(good.file_id, invalid_key_id, good.record_data[0]), builder_error);

    // The last record is found, and its material is the first 7 bytes of the key data.
    memory_source source(good.file);
    const parcel_key key = key_file_key(source, good.record_ids[2]);
    // Only 7 bytes of material come from the record, matching the password case.
    EXPECT_EQ(0, std::memcmp(good.record_data[2], key.material.data(), 7));
    EXPECT_EQ(0, std::memcmp(good.file_id, key.key_file_id.data(), 16));
    EXPECT_EQ(0, std::memcmp(good.record_ids[2], key.key_id.data(), 16));
}

TEST(parcel_roundtrip, reserved_key_ids_are_written_for_tests) {
    const std::uint8_t material[7] = {1, 2, 3, 4, 5, 6, 7};
    const std::uint8_t no_file[16] = {};
    // raw_parcel_key accepts both reserved ids and an all-zero file id, unlike key_file_key and
    // key_record_key above.
    for (const std::uint8_t* id : {raw_key_id, invalid_key_id}) {
        const bytes parcel = build_parcel(stub(), raw_parcel_key(no_file, id, material), parcel_options(),
                                          [](object_stream_writer& objects) { objects.end(); });
        memory_source source(parcel);
        const parcel_layout layout = read_parcel_layout(source, false);
        EXPECT_EQ(0, std::memcmp(id, layout.header.key_id, 16));
        // The material still enciphers the data, so a test can pair any id with any key.
        std::uint8_t padded[16] = {1, 2, 3, 4, 5, 6, 7};
        EXPECT_TRUE(read_parcel(parcel, padded).objects.empty());
    }
}

TEST(parcel_roundtrip, compression_levels_all_read_back) {
    const auto material = material_of(u"pw", false);
    std::size_t stored_size = 0;
    std::size_t best_size = 0;
    // Stored, fastest, a middle level, best, and -1; each must read back unchanged.
    for (int level : {0, 1, 6, 9, -1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        parcel_options options;
        options.compression_level = level;
        const bytes parcel = build_parcel(stub(), password_key(u"pw", false), options, write_samples());
        expect_same_objects(samples().expected(), read_parcel(parcel, material.data()).objects);
        if (level == 0) stored_size = parcel.size();
        if (level == 9) best_size = parcel.size();
    }
    // The text samples compress, so level 9 must come out smaller than the stored build.
    EXPECT_LT(best_size, stored_size);
}

// The host-file path: the stub and contents come from files, the parcel goes to a file.
TEST(parcel_roundtrip, files_on_disk_in_and_out) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zentrel_builder_roundtrip";
    // Clearing first so that leftovers from an earlier run cannot affect this one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto write_file = [](const std::filesystem::path& path, const bytes& content) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    };
    write_file(dir / "stub.exe", stub());
    write_file(dir / "big.bin", samples().big);
    write_file(dir / "empty.txt", bytes());

    {
        file_sink out(dir / "parcel.exe");
        parcel_writer parcel(out, file_content(dir / "stub.exe"), password_key(u"pw", false), parcel_options());
        // The object writer feeds the parcel writer's plaintext stream, so objects must be written
        // before finish().
        object_stream_writer objects(parcel.plaintext());
        objects.file(TAG_FILE_ASK, 0, file_times{4, 5, 6}, u"User|big.bin", file_content(dir / "big.bin"));
        objects.file(TAG_FILE_ASK, 0, file_times{4, 5, 6}, u"User|empty.txt", file_content(dir / "empty.txt"));
        objects.end();
        // finish() completes the parcel before the sink is closed.
        parcel.finish();
        out.close();
        // The count the writer reports must equal what reached the disk.
        EXPECT_EQ(std::filesystem::file_size(dir / "parcel.exe"), parcel.bytes_written());
    }

    std::ifstream in(dir / "parcel.exe", std::ios::binary);
    // The extra parentheses make this a variable initialised from two iterators rather than a
    // function declaration.
    const bytes parcel((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_TRUE(digest_matches(parcel));
    const auto material = material_of(u"pw", false);
    const read_parcel_result result = read_parcel(parcel, material.data());
    ASSERT_EQ(2u, result.objects.size());
    EXPECT_TRUE(result.objects[0].data == samples().big);
    EXPECT_TRUE(result.objects[1].data.empty());

    // file_content fails only when the returned source is invoked, not when it is created, so the
    // call is made inside EXPECT_THROW.
    EXPECT_THROW(file_content(dir / "missing.bin")([](const std::uint8_t*, std::size_t) {}), builder_error);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zentrel
