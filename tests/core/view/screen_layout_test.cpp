// Gradient colours, the bitmap header checks and centring of the screen pictures.
#include "core/view/screen_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/base/errors.h"
#include "core/base/byte_order.h"

namespace zentrel {
namespace {

// Puts the same level into each of the three low bytes.
std::uint32_t grey(int level) { return static_cast<std::uint32_t>(level) * 0x010101u; }

// The results are not plain nearest rounding, since 1.2 gives 2 while 2.4 also gives 2; a slightly
// negative value gives 0 and 255.9 stays at 255.
TEST(round_gradient_channel_test, rounds_by_the_remainder_of_division_by_two) {
    EXPECT_EQ(round_gradient_channel(2.4), 2);
    EXPECT_EQ(round_gradient_channel(2.6), 3);
    EXPECT_EQ(round_gradient_channel(1.2), 2);
    EXPECT_EQ(round_gradient_channel(0.3), 0);
    EXPECT_EQ(round_gradient_channel(254.0), 254);
    EXPECT_EQ(round_gradient_channel(-0.000001), 0);
    EXPECT_EQ(round_gradient_channel(255.9), 255);
}

// Each channel rises by 255 / 255 = 1 per column starting from the first colour, so the last strip
// is 254 and the end colour itself is never reached.
TEST(gradient_strips_test, black_to_white_over_255_columns_steps_one_a_column) {
    std::vector<std::uint32_t> strips = gradient_strips(0, 0xFFFFFF, 255);
    ASSERT_EQ(strips.size(), 255u);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(strips[i], grey(i)) << "column " << i;
}

// Column i is at i * 2.55 before rounding, so column 99 sits at 252.45 and gives 252.
TEST(gradient_strips_test, black_to_white_over_100_columns_steps_2_55) {
    std::vector<std::uint32_t> strips = gradient_strips(0, 0xFFFFFF, 100);
    ASSERT_EQ(strips.size(), 100u);
    const int begin[] = {0, 3, 6, 8, 10, 13, 16, 18};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(strips[i], grey(begin[i])) << "column " << i;
    EXPECT_EQ(strips[97], grey(248));
    EXPECT_EQ(strips[98], grey(250));
    EXPECT_EQ(strips[99], grey(252));
}

// Red is the low byte, then green, then blue; each channel moves by (end - start) / 4 per strip,
// so red falls by 50 and blue rises by 25. A count of zero or below gives no strips.
TEST(gradient_strips_test, channels_move_apart_and_nothing_for_no_strips) {
    // Red falls from 200 to 0, green stays 10, blue rises from 0 to 100 over 4 strips.
    std::vector<std::uint32_t> strips = gradient_strips(0x00000AC8u, 0x00640A00u, 4);
    ASSERT_EQ(strips.size(), 4u);
    EXPECT_EQ(strips[0], 0x00000AC8u);
    EXPECT_EQ(strips[1], 0x00190A96u);  // 150, 10, 25
    EXPECT_EQ(strips[3], 0x004B0A32u);  // 50, 10, 75: one step short of the end
    EXPECT_TRUE(gradient_strips(0, 0xFFFFFF, 0).empty());
    EXPECT_TRUE(gradient_strips(0, 0xFFFFFF, -5).empty());
}

// A bitmap file's first 54 bytes with the fields the tests change.
struct bitmap_fields {
    std::uint16_t type = 0x4D42;
    std::uint32_t bits_offset = 0;
    std::uint32_t header_size = 40;
    std::int32_t width = 10;
    std::int32_t height = 3;
    std::uint16_t planes = 1;
    std::uint16_t bit_count = 8;
    std::uint32_t compression = 0;
    std::uint32_t image_size = 0;
    std::uint32_t colours_used = 0;
};

// Writes the fields little-endian at their offsets in the 14-byte file header and the 40-byte info
// header that follows it; all other bytes stay zero.
std::vector<std::uint8_t> headers(const bitmap_fields& f) {
    std::vector<std::uint8_t> bytes(bitmap_headers_size, 0);
    store_le16(&bytes[0], f.type);
    store_le32(&bytes[10], f.bits_offset);
    store_le32(&bytes[14], f.header_size);
    store_le32(&bytes[18], static_cast<std::uint32_t>(f.width));
    store_le32(&bytes[22], static_cast<std::uint32_t>(f.height));
    store_le16(&bytes[26], f.planes);
    store_le16(&bytes[28], f.bit_count);
    store_le32(&bytes[30], f.compression);
    store_le32(&bytes[34], f.image_size);
    store_le32(&bytes[46], f.colours_used);
    return bytes;
}

// Ten 8-bit pixels pad to 12 bytes, times 3 rows is 36, and 256 entries of 4 bytes make 1024. A
// zero bits offset is taken to mean right behind the table, and packed_size leaves out the 14-byte
// file header.
TEST(check_bitmap_headers_test, eight_bit_picture_gets_256_entries_and_padded_rows) {
    // 10 pixels of 8 bits pad to 12 bytes a row.
    const std::uint64_t file_size = 54 + 1024 + 36;
    bitmap_layout layout = check_bitmap_headers(headers({}).data(), 54, file_size);
    EXPECT_EQ(layout.header_size, 40u);
    EXPECT_EQ(layout.entries, 256u);
    EXPECT_EQ(layout.image_size, 36u);
    EXPECT_EQ(layout.bits_offset, 54u + 1024u);
    EXPECT_EQ(layout.packed_size, 40u + 1024u + 36u);
}

// 10 pixels of 3 bytes make 30, padded to 32, times 3 rows is 96; the stated offset of 60 is used,
// and the 6-byte gap is left out of packed_size.
TEST(check_bitmap_headers_test, twenty_four_bit_picture_has_no_table_and_follows_the_bits_offset) {
    bitmap_fields f;
    f.bit_count = 24;
    f.bits_offset = 60;  // a gap of 6 bytes behind the headers
    const std::vector<std::uint8_t> bytes = headers(f);
    bitmap_layout layout = check_bitmap_headers(bytes.data(), 54, 60 + 96);
    EXPECT_EQ(layout.entries, 0u);
    EXPECT_EQ(layout.image_size, 96u);  // 30 bytes pad to 32, three rows
    EXPECT_EQ(layout.bits_offset, 60u);
    EXPECT_EQ(layout.packed_size, 40u + 96u);

    // The info header starts at byte 14, so its offsets 20 and 32 are the image size and colours
    // used; completing them writes the worked size 96 and 0.
    std::vector<std::uint8_t> info(bytes.begin() + 14, bytes.end());
    complete_info_header(info.data(), layout);
    EXPECT_EQ(load_le32(&info[32]), 0u);
    EXPECT_EQ(load_le32(&info[20]), 96u);
}

// A negative height still counts 3 rows, and 16 colours used shrink the table to 64 bytes.
TEST(check_bitmap_headers_test, top_down_pictures_count_their_rows_and_colours_used_limits_the_table) {
    bitmap_fields f;
    f.height = -3;
    f.colours_used = 16;
    bitmap_layout layout = check_bitmap_headers(headers(f).data(), 54, 54 + 64 + 36);
    EXPECT_EQ(layout.entries, 16u);
    EXPECT_EQ(layout.image_size, 36u);
}

// available is how many header bytes are handed over; most cases pass all 54.
struct refused_case {
    const char* name;
    bitmap_fields fields;
    std::uint64_t file_size;
    std::size_t available = 54;
};

// Starts from the accepted defaults and applies one change, so each case differs in one field
// only.
bitmap_fields with(void (*change)(bitmap_fields&)) {
    bitmap_fields f;
    change(f);
    return f;
}

// Exactly what the default picture needs: 54 header bytes, 1024 table bytes and 36 pixel bytes, so
// any refusal against this size comes from the changed field.
const std::uint64_t fits = 54 + 1024 + 36;

// The size cases work from fits: 54 + 1000 ends inside the table, fits - 1 is one byte short, an
// image size of 35 is under the 36 the rows need, and an offset of fits - 35 leaves 35 bytes. 257
// colours exceed the 256 an 8-bit picture allows, and 0x40000001 entries of 4 bytes overflow 32
// bits.
const refused_case refused_cases[] = {
    {"not_bm", with([](bitmap_fields& f) { f.type = 0x5A4D; }), fits},
    {"two_bytes_only", {}, 2, 2},
    {"shorter_than_the_headers", {}, 53, 53},
    {"core_header", with([](bitmap_fields& f) { f.header_size = 12; }), fits},
    {"header_beyond_the_file", with([](bitmap_fields& f) { f.header_size = 0xFFFFFFF0u; }), fits},
    {"header_shorter_than_40", with([](bitmap_fields& f) { f.header_size = 0; }), fits},
    {"two_planes", with([](bitmap_fields& f) { f.planes = 2; }), fits},
    {"depth_7", with([](bitmap_fields& f) { f.bit_count = 7; }), fits},
    {"depth_65535", with([](bitmap_fields& f) { f.bit_count = 0xFFFF; }), fits},
    {"compressed", with([](bitmap_fields& f) { f.compression = 1; }), fits},
    {"zero_width", with([](bitmap_fields& f) { f.width = 0; }), fits},
    {"negative_width", with([](bitmap_fields& f) { f.width = -10; }), fits},
    {"zero_height", with([](bitmap_fields& f) { f.height = 0; }), fits},
    {"lowest_height", with([](bitmap_fields& f) { f.height = INT32_MIN; }), fits},
    {"huge_width", with([](bitmap_fields& f) { f.width = 0x7FFFFFFF; }), fits},
    {"colours_used_beyond_the_depth", with([](bitmap_fields& f) { f.colours_used = 257; }), fits},
    {"colours_used_overflowing", with([](bitmap_fields& f) { f.colours_used = 0x40000001u; }), fits},
    {"table_beyond_the_file", {}, 54 + 1000},
    {"bits_beyond_the_file", {}, fits - 1},
    {"image_size_beyond_the_file", with([](bitmap_fields& f) { f.image_size = 0xFFFFFFFFu; }), fits},
    {"image_size_smaller_than_the_rows", with([](bitmap_fields& f) { f.image_size = 35; }), fits},
    {"bits_offset_beyond_the_file", with([](bitmap_fields& f) { f.bits_offset = 0xFFFFFFF0u; }), fits},
    {"bits_offset_near_the_end", with([](bitmap_fields& f) { f.bits_offset = fits - 35; }), fits},
    {"rows_overflowing_32_bits", with([](bitmap_fields& f) { f.bit_count = 32; f.width = 32767; f.height = 32767; }),
     fits},
};

class check_bitmap_headers_refusal_test : public ::testing::TestWithParam<refused_case> {};

// Every case must throw fatal_failure with the invalid-bitmap message and no system text; a call
// that returns records a failure.
TEST_P(check_bitmap_headers_refusal_test, refused_as_invalid_bitmap) {
    std::vector<std::uint8_t> bytes = headers(GetParam().fields);
    try {
        check_bitmap_headers(bytes.data(), GetParam().available, GetParam().file_size);
        ADD_FAILURE() << "accepted";
    } catch (const fatal_failure& failure) {
        EXPECT_EQ(failure.message, MSG_INVALID_BITMAP);
        EXPECT_FALSE(failure.with_system_text);
    }
}

// Each case's name becomes its test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, check_bitmap_headers_refusal_test, ::testing::ValuesIn(refused_cases),
                         [](const ::testing::TestParamInfo<refused_case>& info) { return info.param.name; });

// A smaller picture keeps its length and is offset by half the difference, truncated: (1280 - 301)
// / 2 = 489. A picture at least as large spans the 1280 from offset 0 and is read from half its
// excess, (2001 - 1280) / 2 = 360, or from 0 when it is smaller.
TEST(centring_test, smaller_pictures_are_centred_and_larger_ones_span_or_show_their_middle) {
    EXPECT_EQ(centred_span(1280, 301).offset, 489);
    EXPECT_EQ(centred_span(1280, 301).length, 301);
    EXPECT_EQ(centred_span(1280, 1280).offset, 0);
    EXPECT_EQ(centred_span(1280, 2000).length, 1280);
    EXPECT_EQ(centred_source_offset(2001, 1280), 360);
    EXPECT_EQ(centred_source_offset(100, 1280), 0);
}

}  // namespace
}  // namespace zentrel
