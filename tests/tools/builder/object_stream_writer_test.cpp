// The object stream writer's records byte by byte, its two compression passes, and the
// input it refuses.
#include "tools/builder/object_stream_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// Converts hex text to bytes, skipping spaces and folding letters to lower case with |0x20. For
// example, "AE 4F" becomes {0xAE, 0x4F}. A final unpaired digit is dropped.
bytes hex(const std::string& text) {
    bytes out;
    unsigned value = 0;
    int digits = 0;
    for (char c : text) {
        if (c == ' ') continue;
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++digits == 2) {
            out.push_back(static_cast<std::uint8_t>(value));
            value = 0;
            digits = 0;
        }
    }
    return out;
}

// Inflates into a 1 MiB buffer. Larger output makes uncompress report an error and fails the
// expectation.
bytes inflate_all(const std::uint8_t* data, std::size_t length) {
    bytes out(1 << 20);
    uLongf out_length = static_cast<uLongf>(out.size());
    EXPECT_EQ(Z_OK, uncompress(out.data(), &out_length, data, static_cast<uLong>(length)));
    out.resize(out_length);
    return out;
}

struct layout_case {
    const char* what;
    void (*write)(object_stream_writer& objects);
    const char* expected;  // hex
};

// Records without compressed data, fully known in advance.
const layout_case layouts[] = {
    {"end", [](object_stream_writer& o) { o.end(); }, "0000257A"},
    {"directory", [](object_stream_writer& o) { o.directory(0x10, u"U|d"); },
     "AE4F257A 10000000 0300 5500 7C00 6400"},
    {"empty path", [](object_stream_writer& o) { o.directory(0xFFFFFFFF, u""); }, "AE4F257A FFFFFFFF 0000"},
    {"shortcut", [](object_stream_writer& o) { o.shortcut({u"a", u"\u20ac", u"", u"", u"b"}); },
     "00BF257A 0100 6100 0100 AC20 0000 0000 0100 6200"},
    {"colour background", [](object_stream_writer& o) { o.colour_background(0x00112233, 0x00445566, 1); },
     "101D257A 33221100 66554400 01000000"},
    {"empty file", [](object_stream_writer& o) {
         // The three times are written as little-endian 64-bit values in argument order, so
         // 0x0102030405060708 appears as 0807060504030201. The one-unit path "f" follows as 0100
         // 6600. Empty content ends the record with an 8-byte length of zero and no data.
         o.file(TAG_FILE_REPLACE, 0x20, file_times{0x0102030405060708ull, 1, 0xFFFFFFFF00000000ull}, u"f",
                empty_content());
     },
     "C1BF257A 20000000 0807060504030201 0100000000000000 00000000FFFFFFFF 0100 6600 0000000000000000"},
    {"raw items", [](object_stream_writer& o) {
         // Raw items carry no framing: each value is written little-endian exactly as given.
         o.raw_u32(0x7A254FBE);
         o.raw_u16(0xBEEF);
         o.raw_u64(0x1122334455667788ull);
         // Only the first unit is kept, so this writes a count of 1 followed by one UTF-16LE unit.
         o.raw_string(std::u16string(300, u'z').substr(0, 1));
         o.raw_bytes(bytes{9, 8});
     },
     "BE4F257A EFBE 8877665544332211 0100 7A00 0908"},
};

// Each case runs on a fresh writer. bytes_written must match the sink, which ties the writer's
// counter to the bytes actually emitted.
TEST(object_stream_writer, records_are_laid_out_little_endian) {
    for (const layout_case& c : layouts) {
        SCOPED_TRACE(c.what);
        memory_sink sink;
        object_stream_writer objects(sink);
        c.write(objects);
        EXPECT_TRUE(hex(c.expected) == sink.bytes);
        EXPECT_EQ(sink.bytes.size(), objects.bytes_written());
    }
}

// A reader that counts its calls and hands its content over in small pieces.
struct counting_content {
    bytes content;
    int calls = 0;
    // The returned reader captures this, so the struct must outlive it. Every call counts itself
    // and delivers the content in 1000-byte pieces.
    content_reader reader() {
        return [this](const content_piece& piece) {
            ++calls;
            for (std::size_t offset = 0; offset < content.size(); offset += 1000)
                piece(content.data() + offset, std::min<std::size_t>(1000, content.size() - offset));
        };
    }
};

// The content is 100000 bytes of i % 251 at level 6. The reader is called exactly twice, once per
// deflate pass, so the length can precede the data.
TEST(object_stream_writer, file_data_is_deflated_twice_and_preceded_by_its_exact_length) {
    counting_content input;
    input.content.resize(100000);
    for (std::size_t i = 0; i < input.content.size(); ++i) input.content[i] = static_cast<std::uint8_t>(i % 251);
    memory_sink sink;
    object_stream_writer objects(sink, 6);
    objects.file(TAG_FILE_ASK, 0, file_times{}, u"p", input.reader());
    EXPECT_EQ(2, input.calls);

    // Bytes before the length: 4 leading bytes, 4 of attributes, 24 of times, a 2-byte count and
    // the 2-byte path "p", 36 in all. An 8-byte little-endian length follows.
    const std::size_t fields = 4 + 4 + 24 + 2 + 2;
    ASSERT_GT(sink.bytes.size(), fields + 8);
    std::uint64_t length = 0;
    // Assembles the 64-bit length from its 8 little-endian bytes, most significant byte first in
    // the loop.
    for (int i = 7; i >= 0; --i) length = (length << 8) | sink.bytes[fields + i];
    ASSERT_EQ(sink.bytes.size(), fields + 8 + length);
    EXPECT_TRUE(input.content == inflate_all(&sink.bytes[fields + 8], static_cast<std::size_t>(length)));
    // Feeding the content in pieces must give the same bytes as deflating it in one call at the
    // same level.
    EXPECT_TRUE(deflate_bytes(input.content.data(), input.content.size(), 6) ==
                bytes(sink.bytes.begin() + fields + 8, sink.bytes.end()));
}

// Each case gives the byte count before the length and the length's width. Pictures and comments
// use 4 bytes; uninstallers use 8.
TEST(object_stream_writer, pictures_comments_and_uninstaller_carry_32_or_64_bit_lengths) {
    const bytes image = {1, 2, 3, 4, 5};
    struct data_case {
        const char* what;
        void (*write)(object_stream_writer& objects, const bytes& data);
        std::size_t fields;  // bytes in front of the length
        std::size_t length_size;
        bytes content;
    };
    const data_case cases[] = {
        {"bitmap", [](object_stream_writer& o, const bytes& d) { o.bitmap_background(0, 0, memory_content(d)); }, 12, 4,
         image},
        {"metafile",
         [](object_stream_writer& o, const bytes& d) { o.metafile(-1, 2, -3, 4, 0, memory_content(d)); }, 24, 4,
         image},
        {"splash", [](object_stream_writer& o, const bytes& d) { o.splash(0, memory_content(d)); }, 8, 4, image},
        // An empty picture or uninstaller is a zlib stream of nothing, never length 0.
        {"empty splash", [](object_stream_writer& o, const bytes& d) { o.splash(0, memory_content(d)); }, 8, 4,
         bytes()},
        {"uninstall",
         [](object_stream_writer& o, const bytes& d) { o.uninstall(0, file_times{}, u"n", memory_content(d)); }, 36,
         8, image},
        {"empty uninstall",
         [](object_stream_writer& o, const bytes& d) { o.uninstall(0, file_times{}, u"n", memory_content(d)); }, 36,
         8, bytes()},
        {"comment", [](object_stream_writer& o, const bytes&) { o.comment(u"hi"); }, 8, 4, bytes{'h', 0, 'i', 0}},
        {"empty comment", [](object_stream_writer& o, const bytes&) { o.comment(u""); }, 8, 4, bytes()},
    };
    for (const data_case& c : cases) {
        SCOPED_TRACE(c.what);
        memory_sink sink;
        object_stream_writer objects(sink);
        c.write(objects, c.content);
        std::uint64_t length = 0;
        // Counts i down from length_size-1 to 0, reading a little-endian length of either width.
        for (std::size_t i = c.length_size; i-- > 0;) length = (length << 8) | sink.bytes[c.fields + i];
        // Non-zero even for empty content, since an empty zlib stream still has a header.
        EXPECT_GT(length, 0u);
        ASSERT_EQ(sink.bytes.size(), c.fields + c.length_size + length);
        EXPECT_TRUE(c.content == inflate_all(&sink.bytes[c.fields + c.length_size], static_cast<std::size_t>(length)));
    }
}

// The 16-bit little-endian count at bytes 4 and 5 is 3: two surrogate units plus '!'.
TEST(object_stream_writer, comment_count_is_in_code_units) {
    memory_sink sink;
    object_stream_writer objects(sink);
    objects.comment(u"\U0001F600!");  // a surrogate pair and one more unit
    EXPECT_EQ(3, sink.bytes[4]);
    EXPECT_EQ(0, sink.bytes[5]);
}

// Two independent runs at level 9 must produce identical bytes.
TEST(object_stream_writer, output_is_deterministic_for_a_level) {
    const bytes content(50000, 'a');
    bytes previous;
    for (int run = 0; run < 2; ++run) {
        memory_sink sink;
        object_stream_writer objects(sink, 9);
        objects.file(TAG_FILE_ASK, 1, file_times{1, 2, 3}, u"x", memory_content(content));
        objects.splash(0, memory_content(content));
        if (run == 1) {
            EXPECT_TRUE(previous == sink.bytes);
        }
        previous = sink.bytes;
    }
}

// A 259-unit path is accepted: 4+4+2+2×259 = 528 bytes. Every refusal below must leave the sink at
// that size.
TEST(object_stream_writer, strings_above_259_units_are_refused_before_anything_is_written) {
    const std::u16string longest(max_string_units, u'a');
    const std::u16string too_long(max_string_units + 1, u'a');
    memory_sink sink;
    object_stream_writer objects(sink);
    objects.directory(0, longest);
    const std::size_t size = sink.bytes.size();
    EXPECT_EQ(4 + 4 + 2 + 2 * max_string_units, size);

    EXPECT_THROW(objects.directory(0, too_long), builder_error);
    EXPECT_THROW(objects.file(TAG_FILE_ASK, 0, file_times{}, too_long, empty_content()), builder_error);
    EXPECT_THROW(objects.uninstall(0, file_times{}, too_long, empty_content()), builder_error);
    // Overlong text is placed in each of the five shortcut fields in turn, the others kept short,
    // so each field is checked on its own.
    for (int field = 0; field < 5; ++field) {
        shortcut_strings link{u"a", u"b", u"c", u"d", u"e"};
        std::u16string* fields[] = {&link.link_path, &link.target, &link.arguments, &link.description, &link.icon_file};
        *fields[field] = too_long;
        EXPECT_THROW(objects.shortcut(link), builder_error) << "field " << field;
    }
    EXPECT_EQ(size, sink.bytes.size());

    objects.raw_string(too_long);  // the escape hatch writes it anyway
    // raw_string skips the length rule: a 2-byte count plus 2×260 bytes are appended.
    EXPECT_EQ(size + 2 + 2 * too_long.size(), sink.bytes.size());
}

TEST(object_stream_writer, other_refusals) {
    memory_sink sink;
    object_stream_writer objects(sink);
    // A directory tag is refused as a file tag. Compression levels 10 and -2 are refused at
    // construction.
    EXPECT_THROW(objects.file(TAG_DIRECTORY, 0, file_times{}, u"p", empty_content()), builder_error);
    EXPECT_THROW(object_stream_writer(sink, 10), builder_error);
    EXPECT_THROW(object_stream_writer(sink, -2), builder_error);

    // Content that changes between the two passes would leave a wrong length in the stream.
    int calls = 0;
    // Delivers 100 bytes on the first call and 200 on the second. The two passes disagree, so the
    // file record must throw.
    const content_reader unstable = [&calls](const content_piece& piece) {
        const bytes content(++calls * 100, 'q');
        piece(content.data(), content.size());
    };
    EXPECT_THROW(objects.file(TAG_FILE_ASK, 0, file_times{}, u"p", unstable), builder_error);
}

}  // namespace
}  // namespace zentrel
