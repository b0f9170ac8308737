// The parcel layout reader: trailer, header, title, header comment block and the length of
// the encrypted data, read from parcels built in memory.
#include "core/parcel/parcel_layout.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/base/memory_source.h"
#include "core/base/byte_order.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// A file of any reported size that holds a few regions of real bytes and zeros elsewhere, so
// that a 10 MB parcel can be read without allocating 10 MB.
class sparse_source : public byte_source {
public:
    explicit sparse_source(std::uint64_t size) : size_(size) {}
    void put(std::uint64_t offset, const bytes& data) { regions_[offset] = data; }

    // Seeking anywhere, even past size_, is allowed; the failure comes on the next read.
    void seek(std::uint64_t offset) override { position_ = offset; }
    std::uint64_t position() override { return position_; }
    std::uint64_t size() override { return size_; }
    void read_exact(void* buffer, std::uint32_t count) override {
        // position_ is tested first so that size_ - position_ cannot wrap; a read that would cross
        // size_ throws before the position moves.
        if (position_ > size_ || count > size_ - position_) throw sys_error{SYS_END_OF_FILE};
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint32_t i = 0; i < count; ++i) out[i] = byte_at(position_ + i);
        position_ += count;
    }

private:
    // Walks the regions in ascending start order and returns the first that covers offset; an
    // offset outside every region reads as zero.
    std::uint8_t byte_at(std::uint64_t offset) const {
        for (const auto& [start, data] : regions_) {
            if (offset >= start && offset < start + data.size()) return data[offset - start];
        }
        return 0;
    }
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    // Keyed by start offset, so putting a second region at the same offset replaces the first.
    std::map<std::uint64_t, bytes> regions_;
};

bytes le32(std::uint32_t v) {
    bytes b(4);
    store_le32(b.data(), v);
    return b;
}

void append(bytes& to, const bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// Two bytes per unit, low byte first, with no terminator.
bytes utf16le(const std::u16string& text) {
    bytes b(2 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) store_le16(b.data() + 2 * i, text[i]);
    return b;
}

// A header with a password key id, block length 8 and ECB; title_units is stored as N and
// the title bytes follow as given (they may be fewer or more than N units).
bytes header_bytes(std::uint32_t flags, std::uint16_t title_units, const std::u16string& title,
                   std::uint32_t block_length = 8) {
    // The fixed part is 58 bytes: flags, five 32-bit parameters, the 16-byte key_file_id, the
    // 16-byte key_id and the 16-bit count N; the tests add 2N for the title to find data_start.
    bytes h;
    append(h, le32(flags));
    for (std::uint32_t p : {7u, block_length, 16u, 1u, 2u}) append(h, le32(p));
    append(h, bytes(16, 0xFF));
    bytes key_id(16, 0);
    key_id[0] = 0xF1;
    key_id[1] = 0x31;
    append(h, key_id);
    // N is written whatever title holds, so a header can announce more title than the file
    // carries.
    h.push_back(static_cast<std::uint8_t>(title_units));
    h.push_back(static_cast<std::uint8_t>(title_units >> 8));
    append(h, utf16le(title));
    return h;
}

// M as 32 bits, then the compressed length K as 32 bits, then the K bytes: 8 + K bytes in front of
// the data.
bytes comment_block(std::uint32_t units, const bytes& compressed) {
    bytes b = le32(units);
    append(b, le32(static_cast<std::uint32_t>(compressed.size())));
    append(b, compressed);
    return b;
}

bytes deflate_bytes(const bytes& plain) {
    // compressBound leaves room for the worst case, so compress2 cannot run out of space; the
    // vector is then cut to the length actually written.
    uLongf length = compressBound(static_cast<uLong>(plain.size()));
    bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, plain.data(), static_cast<uLong>(plain.size()), 9), Z_OK);
    out.resize(length);
    return out;
}

// image bytes, then the header (and whatever follows it), then data_length bytes of data,
// then the trailer pointing at the header.
bytes parcel(std::uint32_t image_size, const bytes& header_and_comment, std::size_t data_length) {
    // The trailer stores image_size as the header offset because the header begins right after the
    // image bytes.
    bytes file(image_size, 0x4D);
    append(file, header_and_comment);
    file.resize(file.size() + data_length, 0xA5);
    append(file, le32(image_size));
    // The trailer is the 4-byte offset then digest_size filler bytes, so the data_length bytes end
    // exactly where the trailer begins.
    file.resize(file.size() + digest_size, 0xD1);
    return file;
}

template <typename F>
message_id failure_of(F&& action) {
    // Only fatal_failure is caught, so a sys_error or any other exception escapes to the test;
    // MSG_NONE means the action returned.
    try {
        action();
    } catch (const fatal_failure& failure) {
        return failure.message;
    }
    return MSG_NONE;
}

template <typename F>
std::int32_t system_error_of(F&& action) {
    // Returns 0 when the action returns; a fatal_failure is not caught here.
    try {
        action();
    } catch (const sys_error& error) {
        return error.code;
    }
    return 0;
}

TEST(parcel_layout, worked_example_of_a_ten_megabyte_parcel) {
    // Worked numbers: the 58-byte header at 0x1D000 plus 8 title units of 2 bytes ends at 0x1D04A
    // = 118858, and the data runs to the trailer 20 bytes before the end: 10303630 - 20 - 118858 =
    // 10184752.
    const std::uint64_t file_size = 10303630;
    const bytes header = {
        0x00, 0x00, 0x04, 0x20,                                      // flags 0x20040000
        0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x00,  // P0 = 7, P1 = 8, P2 = 16,
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // P3 = 1, P4 = 2
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,              // key_file_id
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xF1, 0x31, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // key_id: password
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x08, 0x00,                                                  // N = 8
        'M', 0, 'y', 0, ' ', 0, 'S', 0, 'e', 0, 't', 0, 'u', 0, 'p', 0,
    };
    sparse_source file(file_size);
    file.put(0x1D000, header);
    // The trailer's first four bytes hold the header offset 0x0001D000 little-endian; every other
    // unset byte reads as zero.
    file.put(file_size - 20, {0x00, 0xD0, 0x01, 0x00});

    EXPECT_EQ(read_header_offset(file), 0x1D000u);
    const parcel_layout layout = read_parcel_layout(file, false);
    EXPECT_EQ(layout.header.header_offset, 0x1D000u);
    EXPECT_EQ(layout.header.flags, FLAG_SECOND_SUMMARY | FLAG_ASK_TARGET_DIRECTORY);
    const std::uint32_t params[5] = {7, 8, 16, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(layout.header.cipher_params[i], params[i]) << "P" << i;
    EXPECT_EQ(layout.header.block_length(), 8u);
    EXPECT_EQ(layout.header.block_mode(), 2u);
    EXPECT_EQ(bytes(layout.header.key_file_id, layout.header.key_file_id + 16), bytes(16, 0xFF));
    EXPECT_EQ(bytes(layout.header.key_id, layout.header.key_id + 16), bytes(header.begin() + 40, header.begin() + 56));
    EXPECT_EQ(layout.header.title_units, 8u);
    EXPECT_EQ(layout.header.title, u"My Setup");
    EXPECT_FALSE(layout.has_comment);
    EXPECT_EQ(layout.data_start, 0x1D04Au);
    EXPECT_EQ(layout.data_length, 10184752);
    // Reading the layout leaves the source positioned at data_start, ready for the encrypted data.
    EXPECT_EQ(file.position(), 0x1D04Au);
}

struct title_case {
    // Title count N as stored in the header.
    std::uint16_t units;
    // Units the layout is expected to keep.
    std::size_t kept;
};

class title_length : public testing::TestWithParam<title_case> {};

TEST_P(title_length, keeps_at_most_79_units_and_skips_the_rest) {
    const title_case c = GetParam();
    std::u16string stored;
    // Letters cycle from A to Z so a title cut at the wrong unit compares unequal.
    for (std::size_t i = 0; i < c.units; ++i) stored.push_back(static_cast<char16_t>(u'A' + i % 26));
    const std::uint32_t image = 1000;
    memory_source file(parcel(image, header_bytes(0, c.units, stored), 8));

    const parcel_layout layout = read_parcel_layout(file, false);
    EXPECT_EQ(layout.header.title_units, c.units);
    EXPECT_EQ(layout.header.title, stored.substr(0, c.kept));
    // data_start skips all N stored units even when only 79 are kept: for 300 units it is 1000 +
    // 58 + 600 = 1658.
    EXPECT_EQ(layout.data_start, image + 58u + 2u * c.units);
    EXPECT_EQ(layout.data_length, 8);
}

INSTANTIATE_TEST_SUITE_P(cases, title_length,
                         testing::Values(title_case{0, 0}, title_case{1, 1}, title_case{79, 79}, title_case{80, 79},
                                         title_case{300, 79}, title_case{65535, 79}));

TEST(parcel_layout, title_keeps_embedded_zero_units_as_stored) {
    // The explicit length makes the zero unit part of the string, and the reader must not cut the
    // title at it.
    const std::u16string stored(u"ab\0cd", 5);
    memory_source file(parcel(64, header_bytes(0, 5, stored), 8));
    const parcel_layout layout = read_parcel_layout(file, false);
    EXPECT_EQ(layout.header.title, stored);
    EXPECT_EQ(layout.header.title.size(), 5u);
}

TEST(parcel_layout, title_of_non_ascii_units_is_read_little_endian) {
    const std::u16string stored = u"\u00C9t\u00E9 \u65E5\u672C";
    memory_source file(parcel(64, header_bytes(0, static_cast<std::uint16_t>(stored.size()), stored), 8));
    EXPECT_EQ(read_parcel_layout(file, false).header.title, stored);
}

TEST(parcel_layout, short_reads_are_end_of_file_system_errors) {
    struct short_case {
        const char* what;
        bytes file;
    };
    const std::vector<short_case> cases = {
        {"empty file", {}},
        {"file shorter than a trailer", bytes(19, 0)},
        {"header offset beyond the file", [] {
             bytes f(100, 0);
             // The trailer of a 100-byte file starts at 80; it points 5000 bytes in, beyond the
             // file.
             store_le32(f.data() + 80, 5000);
             return f;
         }()},
        {"header cut by the end of the file", [] {
             bytes f(40, 0);
             store_le32(f.data() + 20, 10);  // header at 10: only 30 bytes follow
             return f;
         }()},
        {"title running past the end", [] {
             bytes f = header_bytes(0, 40, u"");  // 80 title bytes announced, 20 follow
             // Trailer offset 0 puts the header at the start of this buffer.
             append(f, le32(0));
             f.resize(f.size() + digest_size);
             return f;
         }()},
    };
    for (const auto& c : cases) {
        memory_source file(c.file);
        // Each short read must come out as SYS_END_OF_FILE from the source, not as a layout
        // refusal.
        EXPECT_EQ(system_error_of([&] { read_parcel_layout(file, false); }), SYS_END_OF_FILE) << c.what;
    }
}

TEST(parcel_layout, data_start_follows_the_title_when_no_comment) {
    memory_source file(parcel(512, header_bytes(FLAG_NO_SUMMARY, 3, u"abc"), 24));
    const parcel_layout layout = read_parcel_layout(file, false);
    EXPECT_FALSE(layout.has_comment);
    // No comment block: 512 + 58 + 6 bytes for the three title units.
    EXPECT_EQ(layout.data_start, 512u + 58 + 6);
    EXPECT_EQ(layout.data_length, 24);
}

TEST(parcel_layout, no_data_is_refused_and_one_byte_is_accepted) {
    memory_source empty(parcel(100, header_bytes(0, 2, u"ab"), 0));
    // With the header followed directly by the trailer, zero data bytes remain, and the reader
    // refuses that.
    EXPECT_EQ(failure_of([&] { read_parcel_layout(empty, false); }), MSG_INVALID_DATA_FILE);
    memory_source one(parcel(100, header_bytes(0, 2, u"ab"), 1));
    EXPECT_EQ(read_parcel_layout(one, false).data_length, 1);
}

TEST(parcel_layout, header_inside_the_trailer_leaves_no_data) {
    bytes f(100, 0);
    store_le32(f.data() + 80, 10);  // header at 10: 58 bytes reach into the trailer
    memory_source file(f);
    EXPECT_EQ(failure_of([&] { read_parcel_layout(file, false); }), MSG_INVALID_DATA_FILE);
}

TEST(parcel_layout, refuses_a_block_length_the_stream_cannot_work_with) {
    // Each of these lengths is refused; the 8 used by the other tests is accepted.
    for (std::uint32_t length : {0u, 4u, 12u, 256u}) {
        memory_source file(parcel(100, header_bytes(0, 0, u"", length), 8));
        EXPECT_EQ(failure_of([&] { read_parcel_layout(file, false); }), MSG_INVALID_DATA_FILE) << length;
    }
}

TEST(encrypted_data_length, is_what_lies_between_data_start_and_trailer) {
    struct length_case {
        std::uint64_t file_size;
        std::uint64_t data_start;
        std::int64_t expected;  // 0: refused
    };
    // The rule traced: length = file_size - 20 - data_start, refused unless it is at least 1, so
    // {100, 79} gives 1 and {100, 80} gives 0, and a start beyond the file is refused rather than
    // wrapping. The last case needs 64-bit arithmetic: 0x1'0000'0040 - 0x1'0000'0000 - 20 = 44.
    const length_case cases[] = {
        {10303630, 118858, 10184752},
        {100, 79, 1},
        {100, 80, 0},
        {100, 81, 0},
        {100, 5000, 0},
        {19, 0, 0},
        {20, 0, 0},
        {21, 0, 1},
        {0x1'0000'0040ull, 0x1'0000'0000ull, 44},
    };
    for (const auto& c : cases) {
        if (c.expected == 0) {
            EXPECT_EQ(failure_of([&] { encrypted_data_length(c.file_size, c.data_start); }), MSG_INVALID_DATA_FILE)
                << c.file_size << " " << c.data_start;
        } else {
            EXPECT_EQ(encrypted_data_length(c.file_size, c.data_start), c.expected);
        }
    }
}

// Header comment blocks.

const std::u16string comment_text = u"Read me first.\r\n{\\rtf1 \u00E9t\u00E9}\r\nThat is all.";

// FLAG_HEADER_COMMENT tells the reader that a comment block follows the two-unit title.
bytes comment_header(std::uint32_t flags = FLAG_HEADER_COMMENT) { return header_bytes(flags, 2, u"Hi"); }

TEST(header_comment, inflates_to_exactly_m_units_and_data_starts_after_it) {
    const bytes compressed = deflate_bytes(utf16le(comment_text));
    bytes head = comment_header();
    append(head, comment_block(static_cast<std::uint32_t>(comment_text.size()), compressed));
    memory_source file(parcel(256, head, 16));

    const parcel_layout layout = read_parcel_layout(file, false);
    EXPECT_TRUE(layout.has_comment);
    EXPECT_EQ(layout.comment, comment_text);
    // 256 image bytes, 58 header bytes, 4 bytes for the title "Hi", 8 bytes for M and K, then the
    // K compressed bytes.
    EXPECT_EQ(layout.data_start, 256u + 58 + 4 + 8 + compressed.size());
    EXPECT_EQ(layout.data_length, 16);
}

TEST(header_comment, skipped_comment_is_read_but_not_inflated) {
    bytes corrupt = deflate_bytes(utf16le(comment_text));
    corrupt[5] ^= 0xFF;
    bytes head = comment_header();
    append(head, comment_block(static_cast<std::uint32_t>(comment_text.size()), corrupt));
    memory_source file(parcel(256, head, 16));

    // With inflating skipped the damage goes unnoticed: the comment stays empty, but K is still
    // used to step over the block.
    const parcel_layout layout = read_parcel_layout(file, true);
    EXPECT_TRUE(layout.has_comment);
    EXPECT_TRUE(layout.comment.empty());
    EXPECT_EQ(layout.data_start, 256u + 58 + 4 + 8 + corrupt.size());

    memory_source again(file.bytes());
    // The same bytes read with inflating on are refused.
    EXPECT_EQ(failure_of([&] { read_parcel_layout(again, false); }), MSG_INVALID_DESCRIPTION);
}

TEST(header_comment, flag_clear_means_no_block_even_when_bytes_look_like_one) {
    bytes head = comment_header(0);
    append(head, comment_block(4, deflate_bytes(utf16le(u"abcd"))));
    // data_length 0 is still accepted because the unflagged block bytes count as encrypted data.
    memory_source file(parcel(256, head, 0));
    const parcel_layout layout = read_parcel_layout(file, false);
    EXPECT_FALSE(layout.has_comment);
    // Only the header and the 4 title bytes come before the data; the block is not stepped over.
    EXPECT_EQ(layout.data_start, 256u + 58 + 4);
}

TEST(header_comment, compressed_length_must_fit_in_front_of_the_trailer) {
    const bytes compressed = deflate_bytes(utf16le(comment_text));
    const auto units = static_cast<std::uint32_t>(comment_text.size());
    struct k_case {
        const char* what;
        std::uint32_t stored_k;
        std::size_t data_length;
        message_id expected;
    };
    const std::uint32_t k = static_cast<std::uint32_t>(compressed.size());
    // A K reaching past the trailer's start is refused as a bad description, while an exact K with
    // nothing after it reaches the data check instead. For K + 10 with 8 data bytes the block ends
    // 2 bytes inside the trailer.
    const k_case cases[] = {
        {"K one beyond the data region", k + 1, 0, MSG_INVALID_DESCRIPTION},
        {"K reaching into the trailer", k + 10, 8, MSG_INVALID_DESCRIPTION},
        {"K of 4 GiB - 1", 0xFFFFFFFFu, 8, MSG_INVALID_DESCRIPTION},
        {"K leaving no data", k, 0, MSG_INVALID_DATA_FILE},
        {"K leaving one byte", k, 1, MSG_NONE},
    };
    for (const auto& c : cases) {
        bytes head = comment_header();
        append(head, le32(units));
        append(head, le32(c.stored_k));
        append(head, compressed);
        memory_source file(parcel(128, head, c.data_length));
        EXPECT_EQ(failure_of([&] { read_parcel_layout(file, false); }), c.expected) << c.what;
    }
}

TEST(header_comment, block_cut_inside_its_fields_is_an_end_of_file_error) {
    // M = 5 is complete, but K has only one of its four bytes, so the second field's read fails.
    memory_source file(bytes{0x05, 0x00, 0x00, 0x00, 0x10});
    EXPECT_EQ(system_error_of([&] { read_header_comment_block(file); }), SYS_END_OF_FILE);
}

TEST(header_comment, inflate_failures_are_invalid_descriptions) {
    const bytes text = utf16le(u"0123456789abcdef");
    const bytes good = deflate_bytes(text);
    const std::uint32_t units = 16;
    // Dropping the last 6 bytes removes the 4-byte Adler-32 value zlib appends and part of the
    // deflate data.
    bytes truncated(good.begin(), good.end() - 6);
    bytes bad_header = good;
    bad_header[0] = 0x79;  // not a zlib method/window byte
    bytes bad_checksum = good;
    // The last byte belongs to the Adler-32 value, so only the checksum comparison can catch this
    // change.
    bad_checksum.back() ^= 0x01;
    bytes bad_body = good;
    bad_body[2] ^= 0x06;  // block type 3 (reserved)

    struct inflate_case {
        const char* what;
        header_comment_block block;
        message_id expected;
    };
    // 16 units are 32 bytes, but M of 15 allows only 30, so the same stream is refused; among
    // these cases, M = 0 accepts only the empty stream.
    const std::vector<inflate_case> cases = {
        {"exact", {units, good}, MSG_NONE},
        {"stream cut short", {units, truncated}, MSG_INVALID_DESCRIPTION},
        {"corrupt zlib header", {units, bad_header}, MSG_INVALID_DESCRIPTION},
        {"corrupt checksum", {units, bad_checksum}, MSG_INVALID_DESCRIPTION},
        {"corrupt block type", {units, bad_body}, MSG_INVALID_DESCRIPTION},
        {"no data at all", {units, {}}, MSG_INVALID_DESCRIPTION},
        {"inflates to more than 2M bytes", {units - 1, good}, MSG_INVALID_DESCRIPTION},
        {"M of zero with text", {0, good}, MSG_INVALID_DESCRIPTION},
        {"M of zero with an empty stream", {0, deflate_bytes({})}, MSG_NONE},
        {"M above the limit", {max_comment_units + 1, good}, MSG_INVALID_DESCRIPTION},
        {"M of 4 Gi units", {0xFFFFFFFFu, good}, MSG_INVALID_DESCRIPTION},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] { inflate_header_comment(c.block); }), c.expected) << c.what;
    }
}

TEST(header_comment, shorter_text_is_padded_with_zero_units_to_m) {
    const bytes plain = utf16le(u"abc");
    // 3 units of text into M = 6 gives the text followed by three zero units.
    const std::u16string result = inflate_header_comment({6, deflate_bytes(plain)});
    EXPECT_EQ(result, std::u16string(u"abc\0\0\0", 6));

    // An odd number of inflated bytes leaves the last unit's high byte zero.
    const bytes odd = {'x', 0, 'y'};
    // Three bytes make the units 'x' and 'y', whose high byte is left zero, and M = 2 matches
    // them.
    EXPECT_EQ(inflate_header_comment({2, deflate_bytes(odd)}), u"xy");
}

TEST(header_comment, bytes_after_the_zlib_stream_are_ignored) {
    bytes compressed = deflate_bytes(utf16le(u"tail"));
    // These four bytes sit after the end of the zlib stream, inside K, and the result is still the
    // four units.
    append(compressed, {1, 2, 3, 4});
    EXPECT_EQ(inflate_header_comment({4, compressed}), u"tail");
}

TEST(header_comment, largest_accepted_comment_inflates) {
    const std::u16string long_text(max_comment_units, u'z');
    // The highest accepted M, filled exactly; one unit more is refused above.
    const std::u16string result = inflate_header_comment({max_comment_units, deflate_bytes(utf16le(long_text))});
    EXPECT_EQ(result.size(), max_comment_units);
    EXPECT_EQ(result, long_text);
}

}  // namespace
}  // namespace zentrel
