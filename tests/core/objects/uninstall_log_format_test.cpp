/*
 * Checks the bytes the uninstall log writer produces. The checksum equals the complement of zlib's
 * crc32 and can be carried from one call to the next. The header is fixed bytes followed by a
 * 16-bit unit count and a UTF-16LE name, each entry is a 32-bit type, a 32-bit value and a counted
 * path, and the trailer is four little-endian bytes. Every count is written in 16 bits, so text of
 * 0x10000 units or more is refused.
 */
#include "core/objects/uninstall_log_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/base/errors.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// Starts from uninstall_checksum_preset, so each call checksums its data from scratch.
std::uint32_t checksum_of(const bytes& data) {
    return update_uninstall_checksum(uninstall_checksum_preset, data.data(), data.size());
}

TEST(uninstall_log_checksum, is_the_register_without_the_closing_inversion) {
    const bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(checksum_of(abc), 0xCADBBE3Du);
    EXPECT_EQ(checksum_of(bytes{}), 0xFFFFFFFFu);
}

TEST(uninstall_log_checksum, complements_zlib_crc32_and_runs_on_in_pieces) {
    bytes data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const std::uint32_t usual = static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(checksum_of(data), ~usual);
    // Splitting 1000 bytes as 1 + 600 + 399 must give the same register as one call, so a returned
    // value can be fed back in as the running state.
    std::uint32_t pieces = uninstall_checksum_preset;
    pieces = update_uninstall_checksum(pieces, data.data(), 1);
    pieces = update_uninstall_checksum(pieces, data.data() + 1, 600);
    pieces = update_uninstall_checksum(pieces, data.data() + 601, 399);
    EXPECT_EQ(pieces, ~usual);
}

TEST(uninstall_log_format, header_has_magic_value_and_counted_name) {
    const std::u16string name = u"My\u00c4pp";
    // Ten fixed bytes, then the count 5 as a little-endian 16-bit word, then each unit low byte
    // first, so U+00C4 becomes C4 00.
    const bytes expected = {0x27, 0x0D, 0x12, 0xA8, 0x00, 0x00, 0x00, 0x80, 0x05, 0x00,
                            'M',  0,    'y',  0,    0xC4, 0,    'p',  0,    'p',  0};
    EXPECT_EQ(uninstall_log_header(name.data(), name.size()), expected);
}

TEST(uninstall_log_format, empty_name_gives_the_ten_byte_header) {
    const bytes expected = {0x27, 0x0D, 0x12, 0xA8, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00};
    EXPECT_EQ(uninstall_log_header(u"", 0), expected);
}

TEST(uninstall_log_format, entries_carry_type_value_and_counted_path) {
    struct entry_case {
        std::uint32_t type;
        std::uint32_t value;
        bytes head;
    };
    // Both kinds share one layout: type and value as little-endian 32-bit words, then the path as
    // a 16-bit count and UTF-16LE units.
    const entry_case cases[] = {
        {uninstall_entry_directory, uninstall_directory_value, {100, 0, 0, 0, 0x00, 0x80, 0, 0}},
        {uninstall_entry_file, uninstall_file_value, {120, 0, 0, 0, 0, 0, 0, 0}},
    };
    const std::u16string path = u"C:\\a";
    for (const entry_case& c : cases) {
        bytes expected = c.head;
        const bytes tail = {4, 0, 'C', 0, ':', 0, '\\', 0, 'a', 0};
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(uninstall_log_entry(c.type, c.value, path.data(), path.size()), expected) << c.type;
    }
}

TEST(uninstall_log_format, trailer_is_the_register_little_endian) {
    EXPECT_EQ(uninstall_log_trailer(0xCADBBE3Du), (bytes{0x3D, 0xBE, 0xDB, 0xCA}));
}

TEST(uninstall_log_format, text_beyond_a_16_bit_count_is_refused) {
    const std::u16string longest(0xFFFF, u'x');
    // 0xFFFF units still fit: 4 + 4 + 2 bytes of fields plus two bytes per unit.
    EXPECT_EQ(uninstall_log_entry(120, 0, longest.data(), longest.size()).size(), 10u + 2u * 0xFFFF);
    // One unit more no longer fits the 16-bit count and must raise fatal_failure.
    const std::u16string too_long(0x10000, u'x');
    try {
        uninstall_log_entry(120, 0, too_long.data(), too_long.size());
        FAIL() << "no failure";
    } catch (const fatal_failure& failure) {
        EXPECT_EQ(failure.message, MSG_CORRUPTED_DATA);
    }
}

}  // namespace
}  // namespace zentrel
