// The object stream parser, driven by streams built here byte by byte. A recording handler
// writes each callback as a line of text; the decompressed data of a file or picture is
// logged once, at its finish, as length and CRC, so that a log does not depend on how the
// input was cut into runs.
#include "core/objects/object_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/base/byte_order.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// ---- Building streams ----

std::string hex32(std::uint32_t value) {
    // Formats a value as exactly eight lowercase hex digits, zero-padded, so 0x20 becomes
    // "00000020". The buffer of 16 leaves room for the digits and the terminator, and every log
    // line prints tags, attributes and CRCs through it.
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// compressBound gives the largest size compress2 can need for this input. compress2 then lowers
// size to the bytes it wrote, and resize trims the rest. EXPECT_EQ is used, not ASSERT_EQ, because
// gtest's fatal asserts work only in functions returning void.
bytes compressed(const bytes& plain, int level = Z_BEST_COMPRESSION) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// Writes each UTF-16 code unit low byte first, with no count and no terminator. A character
// outside the basic plane arrives as its two surrogate units, four bytes in all.
bytes utf16_bytes(const std::u16string& text) {
    bytes out;
    for (char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit));
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return out;
}

// Text and (for compressible data) repeated runs, so that pieces of 16384 bytes are filled.
bytes sample_data(std::size_t size, std::uint32_t seed) {
    // Each step multiplies the state by 1103515245 and adds 12345, modulo 2^32. The byte kept is
    // bits 16 to 23 of the new state, so the same size and seed always give the same bytes.
    bytes out(size);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        out[i] = static_cast<std::uint8_t>(state >> 16);
    }
    return out;
}

bytes repeated_data(std::size_t size) {
    bytes out(size);
    // The eight letters of "zentrel-" repeat, and every 5000 bytes each letter is raised by 0, 1
    // or 2 in turn. Byte 0 is 'z', byte 5000 is 'z' + 1, byte 10000 is 'z' + 2 and byte 15000 is
    // 'z' again, so the data compresses well without being one short period throughout.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>("zentrel-"[i % 8] + (i / 5000) % 3);
    return out;
}

// Builds an input stream by appending fields in little-endian order. Every method returns the
// stream so calls chain, and data() gives the bytes built so far.
class stream {
public:
    stream& tag(std::uint32_t value) { return u32(value); }
    stream& u32(std::uint32_t value) {
        std::uint8_t b[4];
        store_le32(b, value);
        return raw(bytes(b, b + 4));
    }
    // A signed value is written as its two's-complement bit pattern, so -10 goes out as
    // 0xFFFFFFF6.
    stream& i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
    stream& u64(std::uint64_t value) {
        std::uint8_t b[8];
        store_le64(b, value);
        return raw(bytes(b, b + 8));
    }
    stream& u16(std::uint16_t value) {
        std::uint8_t b[2];
        store_le16(b, value);
        return raw(bytes(b, b + 2));
    }
    stream& str(const std::u16string& text) {
        // A string is a 16-bit count of code units followed by the units, with no terminator. The
        // count is cut to 16 bits, so only texts under 65536 units are written as given.
        u16(static_cast<std::uint16_t>(text.size()));
        return raw(utf16_bytes(text));
    }
    stream& raw(const bytes& data) {
        data_.insert(data_.end(), data.begin(), data.end());
        return *this;
    }
    stream& append(const stream& other) { return raw(other.data()); }

    // Objects with their usual fields. A block is the zlib stream of the content; its length
    // field can be given apart to build broken objects.
    stream& directory(std::uint32_t attributes, const std::u16string& path) {
        return tag(TAG_DIRECTORY).u32(attributes).str(path);
    }
    stream& file_head(std::uint32_t tag_value, std::uint32_t attributes, const std::u16string& path) {
        // Every file head carries the same three 64-bit values after the attributes. times_line is
        // their decimal form, as the recorder prints them.
        return tag(tag_value).u32(attributes).u64(0x01D0000000000001).u64(0x01D0000000000002).u64(0x01D0000000000003).str(path);
    }
    stream& file(std::uint32_t tag_value, const std::u16string& path, const bytes& content) {
        file_head(tag_value, 0x20, path);
        // An empty file gets a data length of 0 and no zlib stream at all. Any other content gets
        // a 64-bit block length followed by its zlib stream.
        if (content.empty()) return u64(0);
        bytes block = compressed(content);
        return u64(block.size()).raw(block);
    }
    stream& uninstall(const std::u16string& name, const bytes& content) {
        bytes block = compressed(content);
        // An uninstall record always has attributes 0x01. Unlike file(), it always carries a zlib
        // stream, even for empty content.
        return file_head(TAG_UNINSTALL, 0x01, name).u64(block.size()).raw(block);
    }
    stream& shortcut(const std::u16string& link, const std::u16string& target, const std::u16string& arguments,
                     const std::u16string& description, const std::u16string& icon) {
        return tag(TAG_SHORTCUT).str(link).str(target).str(arguments).str(description).str(icon);
    }
    stream& comment(std::uint32_t units, const std::u16string& text) {
        bytes block = compressed(utf16_bytes(text));
        // The unit count and the block length are separate 32-bit fields, so a test can give a
        // count that does not match the text. The block holds the text's UTF-16 bytes with no
        // terminator.
        return tag(TAG_COMMENT).u32(units).u32(static_cast<std::uint32_t>(block.size())).raw(block);
    }
    stream& colour(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) {
        return tag(TAG_COLOUR_BACKGROUND).u32(first).u32(second).u32(gradient);
    }
    stream& bitmap(std::uint32_t tile, const bytes& content) {
        bytes block = compressed(content);
        // Pictures carry 32-bit block lengths where files carry 64-bit ones. The fixed second
        // field appears in no expected log.
        return tag(TAG_BITMAP_BACKGROUND).u32(tile).u32(0xDEADBEEF).u32(static_cast<std::uint32_t>(block.size())).raw(block);
    }
    stream& metafile(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, const bytes& content) {
        bytes block = compressed(content);
        // Four signed rectangle coordinates come first, then a fixed 7, then the block length and
        // the block.
        return tag(TAG_METAFILE).i32(left).i32(top).i32(right).i32(bottom).u32(7).u32(static_cast<std::uint32_t>(block.size())).raw(block);
    }
    stream& splash(const bytes& content) {
        bytes block = compressed(content);
        return tag(TAG_SPLASH).u32(0).u32(static_cast<std::uint32_t>(block.size())).raw(block);
    }
    // The end tag has no fields of its own.
    stream& end() { return tag(TAG_END); }

    const bytes& data() const { return data_; }

private:
    bytes data_;
};

// ---- Recording handler ----

std::string printable(const char16_t* text, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] >= 0x20 && text[i] < 0x7F) {
            out += static_cast<char>(text[i]);
        } else {
            char code[16];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(text[i]));
            out += code;
        }
    }
    return out;
}

std::string data_summary(const bytes& data) {
    // crc32 started from 0 is zlib's standard CRC-32. An empty buffer gives "0 crc 00000000", the
    // summary every empty or skipped file expects.
    uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    return std::to_string(data.size()) + " crc " + hex32(static_cast<std::uint32_t>(crc));
}

std::string text_summary(const std::u16string& text) {
    // Long texts are summarised by the length and CRC of their UTF-16 bytes, in the byte order
    // utf16_bytes writes.
    return "text " + data_summary(utf16_bytes(text));
}

// Implements each handler callback by appending one line to log. It checks with EXPECT_ that
// callbacks come in a valid order: data only inside an open file or picture, no object begun
// inside another, strings zero-terminated, and pieces of 1 to 16384 bytes. File and picture data
// gather in data_ and are summarised at the finish.
class recorder : public object_handler {
public:
    std::vector<std::string> log;
    std::set<std::u16string> skip_paths;  // begin_file answers false for these
    bool uninstall_done = false;          // set when an uninstaller finishes, as the program does
    // The largest piece size take_piece has seen over the recorder's life, across all files and
    // pictures.
    std::size_t largest_piece = 0;

    // The extractor's question for a target directory comes where it would ask.
    void object_started(std::uint32_t tag) override {
        // started records each tag the parser announces, in order. The "ask" line marks where
        // needs_target_directory holds, which the expected logs show for directories, files,
        // uninstall records, shortcuts and unsupported tags, but not for comments, colours or
        // pictures.
        started.push_back(tag);
        if (needs_target_directory(tag)) log.push_back("ask");
    }
    std::vector<std::uint32_t> started;
    // Once an uninstaller has finished, this returns true, and a further uninstall record fails
    // with MSG_MULTIPLE_UNINSTALL_RECORDS. The error cases also preset it, to test a record that
    // follows one finished elsewhere.
    bool uninstall_enabled() const override { return uninstall_done; }

    void directory(std::uint32_t attributes, const char16_t* path, std::size_t length) override {
        check_terminated(path, length);
        log.push_back("directory " + hex32(attributes) + " " + printable(path, length));
    }
    bool begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const char16_t* path,
                    std::size_t length) override {
        check_terminated(path, length);
        // The file is opened before the answer is known, so finish_file is expected even for a
        // skipped file. Its data_ then stays empty and logs as "0 crc 00000000".
        begin_data(file_open_);
        // Paths compare as exact code-unit strings, so "skip" and "Skip" are different paths.
        bool write = skip_paths.count(std::u16string(path, length)) == 0;
        log.push_back("file " + hex32(tag) + " " + hex32(attributes) + " " + times_text(times) + " " +
                      printable(path, length) + (write ? " write" : " skip"));
        return write;
    }
    void begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                           std::size_t length) override {
        check_terminated(name, length);
        begin_data(file_open_);
        // Marks the open file as the uninstaller so finish_file can set uninstall_done. Otherwise
        // it shares the file path, including file_open_ and data_.
        uninstaller_ = true;
        log.push_back("uninstaller " + hex32(attributes) + " " + times_text(times) + " " + printable(name, length));
    }
    void write_file_data(const std::uint8_t* data, std::size_t length) override {
        EXPECT_TRUE(file_open_) << "file data outside a file";
        take_piece(data, length);
    }
    void finish_file(bool written) override {
        EXPECT_TRUE(file_open_) << "finish_file outside a file";
        file_open_ = false;
        // "written" is the parser's own flag; the logs show it false for each file that begin_file
        // refused.
        log.push_back(std::string("finish_file ") + (written ? "written " : "skipped ") + data_summary(data_));
        if (uninstaller_) uninstall_done = true;
        // Cleared so that a later ordinary file does not set uninstall_done again.
        uninstaller_ = false;
    }
    void shortcut_field(unsigned index, const char16_t* text, std::size_t length) override {
        check_terminated(text, length);
        log.push_back("shortcut " + std::to_string(index) + " " + printable(text, length));
    }
    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override {
        log.push_back("colour " + hex32(first) + " " + hex32(second) + " " + std::to_string(gradient));
    }
    void begin_picture(const picture_object& picture) override {
        begin_data(picture_open_);
        // The array is indexed by the picture kind's value directly, so the kinds must be numbered
        // 0, 1, 2 in this order. The rectangle is logged for every kind, and the expected logs
        // show it as 0 for bitmap and splash.
        static const char* const kinds[] = {"bitmap", "metafile", "splash"};
        log.push_back(std::string("picture ") + kinds[static_cast<int>(picture.kind)] + " tile " +
                      std::to_string(picture.tile) + " rect " + std::to_string(picture.left) + " " +
                      std::to_string(picture.top) + " " + std::to_string(picture.right) + " " +
                      std::to_string(picture.bottom) + " length " + std::to_string(picture.data_length));
    }
    void write_picture_data(const std::uint8_t* data, std::size_t length) override {
        EXPECT_TRUE(picture_open_) << "picture data outside a picture";
        take_piece(data, length);
    }
    void finish_picture() override {
        EXPECT_TRUE(picture_open_) << "finish_picture outside a picture";
        picture_open_ = false;
        log.push_back("finish_picture " + data_summary(data_));
    }
    void comment(const char16_t* text, std::size_t length) override {
        check_terminated(text, length);
        // Up to 64 units the text is logged in full; longer ones by length and CRC, so a
        // 20000-unit comment stays one short line. The length is what the parser delivers, which
        // the kind cases show can be less than the stream's count.
        if (length <= 64) {
            log.push_back("comment " + std::to_string(length) + " " + printable(text, length));
        } else {
            log.push_back("comment " + std::to_string(length) + " " + text_summary(std::u16string(text, length)));
        }
    }

    // The program drops its object in progress together with the parser's reset.
    void forget_object() { file_open_ = picture_open_ = uninstaller_ = false; }

private:
    static void check_terminated(const char16_t* text, std::size_t length) {
        // Reads one unit past length, so the parser must hand over length + 1 readable units
        // ending in zero, empty strings included.
        EXPECT_EQ(text[length], 0) << "string not zero-terminated";
    }
    static std::string times_text(const file_times& times) {
        return std::to_string(times.creation) + "/" + std::to_string(times.last_access) + "/" +
               std::to_string(times.last_write);
    }
    void begin_data(bool& open) {
        // Files and pictures share the one data_ buffer, cleared at each begin, so a summary
        // covers exactly one object's pieces.
        EXPECT_FALSE(file_open_ || picture_open_) << "object begun inside another";
        open = true;
        data_.clear();
    }
    void take_piece(const std::uint8_t* data, std::size_t length) {
        // A zero-length piece and a piece over 16384 bytes both fail, whatever run sizes were fed.
        EXPECT_GT(length, 0u);
        EXPECT_LE(length, 16384u);
        if (length > largest_piece) largest_piece = length;
        data_.insert(data_.end(), data, data + length);
    }

    bool file_open_ = false;
    bool picture_open_ = false;
    bool uninstaller_ = false;
    bytes data_;
};

// ---- Running the parser ----

// Feeds the stream in runs ending at the given offsets (then the rest), each run in a fresh
// heap buffer of exactly its size, then check_end. The first failure ends the log as
// "fail <message id>".
std::vector<std::string> run_runs(const bytes& data, const std::vector<std::size_t>& cuts, bool end_check = true,
                                  const std::function<void(recorder&)>& setup = {}) {
    recorder handler;
    // setup runs before the parser exists, so settings such as skip_paths or uninstall_done hold
    // from the first byte.
    if (setup) setup(handler);
    object_parser parser(handler);
    parser.reset();
    try {
        std::size_t from = 0;
        // cuts must be ascending and no greater than data.size(). The total size is appended so
        // the last run takes the rest, and a cut equal to the one before feeds an empty run.
        std::vector<std::size_t> ends = cuts;
        ends.push_back(data.size());
        for (std::size_t to : ends) {
            // Each run is copied into its own vector and freed after feed. The parser must
            // therefore take whatever it still needs from a run before feed returns, and a read
            // past a run's end leaves its allocation.
            bytes run(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
            parser.feed(run.data(), run.size());
            from = to;
        }
        // With end_check false, a case can stop in the middle of an object without check_end
        // reporting the cut.
        if (end_check) parser.check_end();
    } catch (const fatal_failure& failure) {
        EXPECT_FALSE(failure.with_system_text);
        handler.log.push_back("fail " + std::to_string(failure.message));
    }
    return handler.log;
}

std::vector<std::string> run_whole(const bytes& data, bool end_check = true,
                                   const std::function<void(recorder&)>& setup = {}) {
    return run_runs(data, {}, end_check, setup);
}

std::vector<std::string> run_chunked(const bytes& data, std::size_t chunk, bool end_check = true,
                                     const std::function<void(recorder&)>& setup = {}) {
    std::vector<std::size_t> cuts;
    // Cuts fall at every multiple of chunk below the size. For example, 10 bytes in runs of 3 give
    // cuts 3, 6 and 9 and runs of 3, 3, 3 and 1 bytes, while a chunk at least the data size gives
    // one run.
    for (std::size_t at = chunk; at < data.size(); at += chunk) cuts.push_back(at);
    return run_runs(data, cuts, end_check, setup);
}

// The log of one run must equal that of every two-run split and of small runs.
void expect_split_invariant(const bytes& data, const std::vector<std::string>& expected,
                            const std::function<void(recorder&)>& setup = {}) {
    // Splits at 0 and at data.size() are included, each feeding one empty run beside the whole
    // data. ASSERT_EQ stops at the first split that differs, so one fault does not flood the
    // output.
    for (std::size_t at = 0; at <= data.size(); ++at) {
        ASSERT_EQ(run_runs(data, {at}, true, setup), expected) << "split at " << at;
    }
    // Runs of 1 byte put every field boundary at a run edge. 16384 is the same size as the piece
    // limit take_piece checks.
    for (std::size_t chunk : {1, 2, 3, 5, 16384}) {
        ASSERT_EQ(run_chunked(data, chunk, true, setup), expected) << "runs of " << chunk;
    }
}

std::string fail_line(message_id id) {
    return "fail " + std::to_string(id);
}

// The decimal form of the three values file_head writes: 0x01D0000000000001 is 130604389193744385,
// and the other two are 1 and 2 higher.
const std::string times_line = "130604389193744385/130604389193744386/130604389193744387";

// ---- Every object kind ----

struct kind_case {
    const char* name;
    stream input;
    // The full log the stream must give, failures included, compared line by line.
    std::vector<std::string> expected;
};

std::u16string long_text(std::size_t length) {
    std::u16string text;
    // Every seventh unit, from index 0, is a non-ASCII unit from 0x4E00 to 0x4E04 and the rest are
    // lowercase letters. printable would escape these units, and lengths this long are logged
    // through text_summary.
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char16_t>(i % 7 == 0 ? 0x4E00 + i % 5 : 'a' + i % 26);
    return text;
}

std::vector<kind_case> kind_cases() {
    // A path of exactly max_string_units units must be accepted; the error cases refuse 260 and
    // 300 units.
    std::u16string long_path(max_string_units, u'p');
    // 40000 repeated bytes compress well yet need more than two 16384-byte output pieces.
    bytes picture = repeated_data(40000);
    bytes small = sample_data(300, 7);
    // The comment lines report what the parser passed on. A count of 40 over a four-unit text logs
    // 4, a five-byte block gives two units with the odd byte dropped, and an empty file, with or
    // without a zlib stream, logs no data.
    return {
        {"directory", stream().directory(0x10, u"User|docs\\a"), {"ask", "directory 00000010 User|docs\\a"}},
        {"directory with a path of the longest length", stream().directory(0x11, long_path),
         {"ask", "directory 00000011 " + std::string(max_string_units, 'p')}},
        {"directory with non-ASCII code units", stream().directory(0, u"User|\u00e9t\u00e9\u20ac\U0001F600"),
         {"ask", "directory 00000000 User|\\u00e9t\\u00e9\\u20ac\\ud83d\\ude00"}},
        {"file asked, several output pieces", stream().file(TAG_FILE_ASK, u"User|big.txt", picture),
         {"ask", "file " + hex32(TAG_FILE_ASK) + " 00000020 " + times_line + " User|big.txt write",
          "finish_file written " + data_summary(picture)}},
        {"file replaced, incompressible", stream().file(TAG_FILE_REPLACE, u"User|r.bin", small),
         {"ask", "file " + hex32(TAG_FILE_REPLACE) + " 00000020 " + times_line + " User|r.bin write",
          "finish_file written " + data_summary(small)}},
        {"empty file: no zlib stream", stream().file(TAG_FILE_ASK, u"User|empty", {}),
         {"ask", "file " + hex32(TAG_FILE_ASK) + " 00000020 " + times_line + " User|empty write",
          "finish_file written 0 crc 00000000"}},
        {"file of an empty zlib stream", stream().file_head(TAG_FILE_ASK, 0x20, u"User|z").u64(compressed({}).size()).raw(compressed({})),
         {"ask", "file " + hex32(TAG_FILE_ASK) + " 00000020 " + times_line + " User|z write",
          "finish_file written 0 crc 00000000"}},
        {"uninstall record", stream().uninstall(u"MyApp", small),
         {"ask", "uninstaller 00000001 " + times_line + " MyApp", "finish_file written " + data_summary(small)}},
        {"shortcut", stream().shortcut(u"Programs|Tools\\Editor", u"User|ed.exe", u"/n", u"Editor", u"User|ed.ico"),
         {"ask", "shortcut 1 Programs|Tools\\Editor", "shortcut 2 User|ed.exe", "shortcut 3 /n", "shortcut 4 Editor",
          "shortcut 5 User|ed.ico"}},
        {"shortcut with empty fields, closed by an end tag", stream().shortcut(u"Desktop|x", u"", u"", u"", u"").end(),
         {"ask", "shortcut 1 Desktop|x", "shortcut 2 ", "shortcut 3 ", "shortcut 4 ", "shortcut 5 "}},
        {"comment", stream().comment(5, u"Hello"), {"comment 5 Hello"}},
        {"comment with fewer characters than counted", stream().comment(40, u"Hi \u263a"), {"comment 4 Hi \\u263a"}},
        {"comment of odd length ends before the odd byte",
         stream().tag(TAG_COMMENT).u32(4).u32(compressed({'a', 0, 'b', 0, 'c'}).size()).raw(compressed({'a', 0, 'b', 0, 'c'})),
         {"comment 2 ab"}},
        {"comment, empty text", stream().comment(0, u""), {"comment 0 "}},
        {"long comment, its buffer grown several times", stream().comment(20000, long_text(20000)),
         {"comment 20000 " + text_summary(long_text(20000))}},
        {"long comment shorter than counted", stream().comment(100000, long_text(9001)),
         {"comment 9001 " + text_summary(long_text(9001))}},
        {"colour background", stream().colour(0x00FF0000, 0x000000FF, 2), {"colour 00ff0000 000000ff 2"}},
        {"bitmap background", stream().bitmap(1, picture),
         {"picture bitmap tile 1 rect 0 0 0 0 length " + std::to_string(compressed(picture).size()),
          "finish_picture " + data_summary(picture)}},
        {"metafile", stream().metafile(-10, -20, 300, 2147483647, small),
         {"picture metafile tile 0 rect -10 -20 300 2147483647 length " + std::to_string(compressed(small).size()),
          "finish_picture " + data_summary(small)}},
        {"splash", stream().splash(small),
         {"picture splash tile 0 rect 0 0 0 0 length " + std::to_string(compressed(small).size()),
          "finish_picture " + data_summary(small)}},
        {"end tag alone", stream().end(), {}},
        {"objects after end tags", stream().end().directory(1, u"a").end().end().colour(1, 2, 0),
         {"ask", "directory 00000001 a", "colour 00000001 00000002 0"}},
    };
}

TEST(object_stream, every_kind_reports_its_fields) {
    for (const kind_case& c : kind_cases()) {
        SCOPED_TRACE(c.name);
        // run_whole feeds each stream as one run and then calls check_end.
        EXPECT_EQ(run_whole(c.input.data()), c.expected);
    }
}

TEST(object_stream, every_kind_survives_every_split) {
    for (const kind_case& c : kind_cases()) {
        SCOPED_TRACE(c.name);
        // Each case is run at every two-run split and in runs of 1, 2, 3, 5 and 16384 bytes, and
        // must give the same log.
        expect_split_invariant(c.input.data(), c.expected);
    }
}

// One stream with every kind in a row, files of the same path skipped, an uninstall record
// right after a skipped file (its data is written all the same): split everywhere it must
// give the same log.
TEST(object_stream, mixed_stream_survives_every_split) {
    stream input;
    input.comment(3, u"abc")
        .colour(1, 2, 1)
        .directory(0x10, u"")
        .file(TAG_FILE_ASK, u"keep", sample_data(200, 2))
        .file(TAG_FILE_ASK, u"skip", repeated_data(20000))
        .file(TAG_FILE_REPLACE, u"skip", {})
        .uninstall(u"", sample_data(100, 1))
        .shortcut(u"", u"t", u"", u"d", u"")
        .splash(sample_data(50, 3))
        .end()
        .metafile(1, 2, 3, 4, sample_data(60, 4))
        .bitmap(0, sample_data(70, 5));
    // Only the exact path "skip" is refused, and both the asked file and the empty replaced file
    // carry it.
    auto setup = [](recorder& handler) { handler.skip_paths.insert(u"skip"); };
    std::vector<std::string> expected = run_whole(input.data(), true, setup);
    // The count follows from the order above. The comment and colour take a line each, the
    // directory two, each file or uninstall record three (ask, head, finish), the shortcut six,
    // each picture two and the end tag none, making 28.
    ASSERT_EQ(expected.size(), 28u);
    EXPECT_EQ(expected[3], "directory 00000010 ");
    // The asked file "skip" is refused by begin_file, and its finish, the next line, reports no
    // data.
    EXPECT_EQ(expected[8], "file " + hex32(TAG_FILE_ASK) + " 00000020 " + times_line + " skip skip");
    EXPECT_EQ(expected[9], "finish_file skipped 0 crc 00000000");
    EXPECT_EQ(expected[12], "finish_file skipped 0 crc 00000000");
    // The uninstaller right after the two skipped files is still written in full.
    EXPECT_EQ(expected[15], "finish_file written " + data_summary(sample_data(100, 1)));
    // The empty fifth shortcut field logs with its trailing space.
    EXPECT_EQ(expected[21], "shortcut 5 ");
    EXPECT_EQ(expected[27], "finish_picture " + data_summary(sample_data(70, 5)));
    expect_split_invariant(input.data(), expected, setup);
}

// Every known tag is announced once, in stream order, before its fields; the end tag and an
// unknown tag are not, and an unsupported tag is announced before it is refused.
TEST(object_stream, each_object_is_announced_before_its_fields) {
    stream input;
    input.comment(3, u"abc").colour(1, 2, 1).directory(0x10, u"d").end().splash(sample_data(50, 3));
    recorder handler;
    object_parser parser(handler);
    parser.reset();
    // Kept in a named vector so the pointer given to feed stays valid for the call.
    const bytes data = input.data();
    parser.feed(data.data(), data.size());
    parser.check_end();
    // The end tag between the directory and the splash is not announced and so is missing from
    // started.
    EXPECT_EQ(handler.started, (std::vector<std::uint32_t>{TAG_COMMENT, TAG_COLOUR_BACKGROUND, TAG_DIRECTORY, TAG_SPLASH}));
    ASSERT_GE(handler.log.size(), 3u);
    // The index is 2 because the comment and colour lines come first and neither asks.
    EXPECT_EQ(handler.log[2], "ask");  // before "directory 00000010 d"

    // The first value is one the error cases report as MSG_UNKNOWN_OBJECT, the second an
    // unsupported tag.
    for (std::uint32_t tag : {0x7A250001u, static_cast<std::uint32_t>(TAG_UNSUPPORTED_BFCF)}) {
        recorder refusing;
        object_parser refuser(refusing);
        refuser.reset();
        const bytes tagged = stream().tag(tag).data();
        EXPECT_THROW(refuser.feed(tagged.data(), tagged.size()), fatal_failure);
        // An unknown tag is refused before it is announced; an unsupported one is announced first.
        EXPECT_EQ(refusing.started.size(), tag == TAG_UNSUPPORTED_BFCF ? 1u : 0u) << hex32(tag);
    }
}

TEST(object_stream, large_file_goes_out_in_pieces_of_at_most_16384_bytes) {
    // 100000 pseudo-random bytes are followed by 300000 repetitive ones, 400000 in all, so pieces
    // come from both kinds of data.
    bytes content = sample_data(100000, 9);
    bytes more = repeated_data(300000);
    content.insert(content.end(), more.begin(), more.end());
    bytes input = stream().file(TAG_FILE_REPLACE, u"f", content).data();
    // Run sizes just below, at and above 16384 check that pieces do not follow the input's run
    // edges. 1000000 exceeds the input and gives one run.
    for (std::size_t chunk : {1, 7, 16383, 16384, 16385, 1000000}) {
        recorder handler;
        object_parser parser(handler);
        parser.reset();
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            bytes run(input.begin() + static_cast<std::ptrdiff_t>(at),
                      input.begin() + static_cast<std::ptrdiff_t>(std::min(input.size(), at + chunk)));
            parser.feed(run.data(), run.size());
        }
        parser.check_end();
        // The log holds the ask line, the file head and finish_file; the pieces themselves add no
        // lines.
        ASSERT_EQ(handler.log.size(), 3u);
        EXPECT_EQ(handler.log[2], "finish_file written " + data_summary(content)) << "runs of " << chunk;
        // With runs of at least 16384 bytes the parser fills at least one piece to the limit. With
        // smaller runs, only take_piece's upper bound is checked.
        if (chunk >= 16384) {
            EXPECT_EQ(handler.largest_piece, 16384u) << "runs of " << chunk;
        }
    }
}

// ---- When items are handled ----

TEST(object_stream, item_ending_with_the_run_is_handled_in_that_run) {
    recorder handler;
    object_parser parser(handler);
    parser.reset();
    bytes input = stream().directory(3, u"d").data();
    parser.feed(input.data(), input.size());
    // Checked before check_end, so the directory must be reported as soon as its last byte is fed,
    // not held back for more input.
    EXPECT_EQ(handler.log, (std::vector<std::string>{"ask", "directory 00000003 d"}));
    parser.check_end();

    // The tag is handled with its fourth byte.
    bytes tag = stream().tag(TAG_UNSUPPORTED_BFCF).data();
    // Three bytes of a tag give no callback at all, not even object_started, so the log stays at
    // two lines.
    parser.feed(tag.data(), 3);
    EXPECT_EQ(handler.log.size(), 2u);
    // The same parser stays usable after a complete object and a check_end, and fails at the tag's
    // fourth byte.
    try {
        parser.feed(tag.data() + 3, 1);
        FAIL() << "unsupported tag accepted";
    } catch (const fatal_failure& failure) {
        EXPECT_EQ(failure.message, MSG_UNSUPPORTED_OBJECT);
    }
}

TEST(object_stream, zero_length_string_is_handled_at_the_next_byte) {
    recorder handler;
    object_parser parser(handler);
    parser.reset();
    // The last field is empty, so the stream ends right after its zero length.
    bytes input = stream().shortcut(u"l", u"t", u"a", u"d", u"").data();
    parser.feed(input.data(), input.size());
    // Field 5 is still pending: a zero-length string is reported only when a further byte arrives,
    // not at its length.
    EXPECT_EQ(handler.log.back(), "shortcut 4 d");
    try {
        // check_end treats the pending empty field as a cut object. The failure is caught here,
        // and the parser goes on accepting input.
        parser.check_end();
        FAIL() << "data ended with a field pending";
    } catch (const fatal_failure& failure) {
        EXPECT_EQ(failure.message, MSG_CORRUPTED_DATA);
    }
    bytes end = stream().end().data();
    // The first byte of the end tag delivers the empty field. The other three complete the tag,
    // and check_end then passes.
    parser.feed(end.data(), 1);
    EXPECT_EQ(handler.log.back(), "shortcut 5 ");
    parser.feed(end.data() + 1, 3);
    parser.check_end();
}

// A data object's step 0 is a zero-length item too: a tag that ends the data is not enough.
TEST(object_stream, data_may_end_after_any_complete_object) {
    EXPECT_EQ(run_whole(stream().directory(1, u"x").data()), (std::vector<std::string>{"ask", "directory 00000001 x"}));
    // A colour tag alone fails without an ask line, a directory tag alone after one, both at
    // check_end. No input at all is a valid empty stream.
    EXPECT_EQ(run_whole(stream().tag(TAG_COLOUR_BACKGROUND).data()), (std::vector<std::string>{fail_line(MSG_CORRUPTED_DATA)}));
    EXPECT_EQ(run_whole(stream().tag(TAG_DIRECTORY).data()), (std::vector<std::string>{"ask", fail_line(MSG_CORRUPTED_DATA)}));
    EXPECT_EQ(run_whole(bytes{}), (std::vector<std::string>{}));
}

// ---- Errors ----

struct error_case {
    const char* name;
    stream input;
    // False where the case's input stops right after the cause of its failure, so check_end would
    // not report anything else.
    bool end_check;
    std::vector<std::string> expected;  // the log; its last line is the failure
    // Preset in the recorder before parsing, as if an uninstaller had already finished.
    bool uninstall_done;
};

std::vector<error_case> error_cases() {
    bytes content = sample_data(500, 11);
    bytes block = compressed(content);
    bytes text = utf16_bytes(u"comment text");
    bytes text_block = compressed(text);
    bytes short_block = block;  // one byte of garbage after the zlib stream
    // With short_block's size as the length, the zlib stream ends one byte before the declared
    // length.
    short_block.push_back(0);
    // Head lines for the cases built on file_head: attributes 0x20, the fixed times and path "f"
    // or "u".
    std::string file_line = "file " + hex32(TAG_FILE_REPLACE) + " 00000020 " + times_line + " f write";
    std::string uninstaller_line = "uninstaller 00000020 " + times_line + " u";
    std::string picture_head = "picture splash tile 0 rect 0 0 0 0 length ";
    bytes dictionary_stream = {0x78, 0xBB, 0, 0, 0, 1, 0x03, 0x00};
    bytes bad_header = {0x78, 0x9D, 0x03, 0x00};
    // A data length of 0 means an empty file only for ordinary files. An uninstaller, comment or
    // picture of length 0 still expects a zlib stream: it fails with MSG_INFLATE_ERROR when a next
    // byte comes, and with MSG_CORRUPTED_DATA when the data ends. A stream ending before or after
    // its declared length fails with MSG_CORRUPTED_DATA, or with MSG_CORRUPTED_COMMENT for
    // comments.
    return {
        {"unknown tag", stream().tag(0x7A250001), true, {fail_line(MSG_UNKNOWN_OBJECT)}, false},
        {"tag without the upper half", stream().tag(0x00004FAE), true, {fail_line(MSG_UNKNOWN_OBJECT)}, false},
        {"unsupported 4FBE", stream().tag(TAG_UNSUPPORTED_4FBE), true, {"ask", fail_line(MSG_UNSUPPORTED_OBJECT)}, false},
        {"unsupported BFCF", stream().tag(TAG_UNSUPPORTED_BFCF), true, {"ask", fail_line(MSG_UNSUPPORTED_OBJECT)}, false},
        {"unsupported F000", stream().tag(TAG_UNSUPPORTED_F000), true, {"ask", fail_line(MSG_UNSUPPORTED_OBJECT)}, false},
        {"second uninstall record", stream().uninstall(u"a", content).uninstall(u"b", content), true,
         {"ask", "uninstaller 00000001 " + times_line + " a", "finish_file written " + data_summary(content), "ask",
          fail_line(MSG_MULTIPLE_UNINSTALL_RECORDS)},
         false},
        {"uninstall record after one finished elsewhere", stream().tag(TAG_UNINSTALL), false,
         {"ask", fail_line(MSG_MULTIPLE_UNINSTALL_RECORDS)}, true},
        {"string of 260 code units refused at its length", stream().tag(TAG_DIRECTORY).u32(0).u16(260), false,
         {"ask", fail_line(MSG_CORRUPTED_DATA)}, false},
        {"string of 65535 code units", stream().tag(TAG_SHORTCUT).u16(0xFFFF).raw(bytes(600, 'x')), false,
         {"ask", fail_line(MSG_CORRUPTED_DATA)}, false},
        {"long file path", stream().file_head(TAG_FILE_ASK, 0, std::u16string(300, u'x')), false,
         {"ask", fail_line(MSG_CORRUPTED_DATA)}, false},
        {"data ends inside a tag", stream().raw({0x00, 0x00, 0x25}), true, {fail_line(MSG_CORRUPTED_DATA)}, false},
        {"data ends inside a u64", stream().file_head(TAG_FILE_ASK, 0, u"f").u32(0), true,
         {"ask", "file " + hex32(TAG_FILE_ASK) + " 00000000 " + times_line + " f write", fail_line(MSG_CORRUPTED_DATA)},
         false},
        {"data ends inside file data", stream().file_head(TAG_FILE_REPLACE, 0x20, u"f").u64(block.size()).raw(bytes(block.begin(), block.begin() + 10)),
         true, {"ask", file_line, fail_line(MSG_CORRUPTED_DATA)}, false},
        {"file stream one byte short of its length", stream().file_head(TAG_FILE_REPLACE, 0x20, u"f").u64(short_block.size()).raw(short_block),
         true, {"ask", file_line, fail_line(MSG_CORRUPTED_DATA)}, false},
        {"file stream one byte longer than its length",
         stream().file_head(TAG_FILE_REPLACE, 0x20, u"f").u64(block.size() - 1).raw(block).end(), true,
         {"ask", file_line, fail_line(MSG_CORRUPTED_DATA)}, false},
        {"file stream not zlib", stream().file_head(TAG_FILE_REPLACE, 0x20, u"f").u64(4).raw({1, 2, 3, 4}), true,
         {"ask", file_line, fail_line(MSG_INFLATE_ERROR)}, false},
        {"file stream with a bad header check", stream().file_head(TAG_FILE_REPLACE, 0x20, u"f").u64(4).raw(bad_header), true,
         {"ask", file_line, fail_line(MSG_INFLATE_ERROR)}, false},
        {"file stream asking for a dictionary",
         stream().file_head(TAG_FILE_REPLACE, 0x20, u"f").u64(dictionary_stream.size()).raw(dictionary_stream), true,
         {"ask", file_line, fail_line(MSG_INFLATE_ERROR)}, false},
        {"file stream with a wrong checksum",
         stream().file_head(TAG_FILE_REPLACE, 0x20, u"f").u64(block.size()).raw(bytes(block.begin(), block.end() - 1)).raw({static_cast<std::uint8_t>(block.back() ^ 1)}),
         true, {"ask", file_line, fail_line(MSG_INFLATE_ERROR)}, false},
        {"uninstaller of length 0, next byte", stream().file_head(TAG_UNINSTALL, 0x20, u"u").u64(0).end(), true,
         {"ask", uninstaller_line, fail_line(MSG_INFLATE_ERROR)}, false},
        {"uninstaller of length 0, data ends", stream().file_head(TAG_UNINSTALL, 0x20, u"u").u64(0), true,
         {"ask", uninstaller_line, fail_line(MSG_CORRUPTED_DATA)}, false},
        {"uninstaller stream one byte short", stream().file_head(TAG_UNINSTALL, 0x20, u"u").u64(short_block.size()).raw(short_block), true,
         {"ask", uninstaller_line, fail_line(MSG_CORRUPTED_DATA)}, false},
        {"comment of length 0, next byte", stream().tag(TAG_COMMENT).u32(3).u32(0).end(), true, {fail_line(MSG_INFLATE_ERROR)}, false},
        {"comment of length 0, data ends", stream().tag(TAG_COMMENT).u32(3).u32(0), true, {fail_line(MSG_CORRUPTED_DATA)}, false},
        {"comment stream one byte short",
         stream().tag(TAG_COMMENT).u32(12).u32(static_cast<std::uint32_t>(text_block.size() + 1)).raw(text_block).raw({0}), true,
         {fail_line(MSG_CORRUPTED_COMMENT)}, false},
        {"comment stream one byte long",
         stream().tag(TAG_COMMENT).u32(12).u32(static_cast<std::uint32_t>(text_block.size() - 1)).raw(text_block), true,
         {fail_line(MSG_CORRUPTED_COMMENT)}, false},
        {"comment longer than its count", stream().comment(11, u"comment text"), true, {fail_line(MSG_COMMENT_OVERRUN)}, false},
        {"comment text with a count of 0", stream().comment(0, u"x"), true, {fail_line(MSG_COMMENT_OVERRUN)}, false},
        {"comment stream not zlib", stream().tag(TAG_COMMENT).u32(12).u32(3).raw({9, 9, 9}), true, {fail_line(MSG_INFLATE_ERROR)}, false},
        {"splash of length 0, next byte", stream().tag(TAG_SPLASH).u32(0).u32(0).end(), true,
         {picture_head + "0", fail_line(MSG_INFLATE_ERROR)}, false},
        {"splash of length 0, data ends", stream().tag(TAG_SPLASH).u32(0).u32(0), true,
         {picture_head + "0", fail_line(MSG_CORRUPTED_DATA)}, false},
        {"bitmap of length 0, next byte", stream().tag(TAG_BITMAP_BACKGROUND).u32(1).u32(0).u32(0).end(), true,
         {"picture bitmap tile 1 rect 0 0 0 0 length 0", fail_line(MSG_INFLATE_ERROR)}, false},
        {"metafile of length 0, data ends", stream().tag(TAG_METAFILE).u32(1).u32(2).u32(3).u32(4).u32(0).u32(0), true,
         {"picture metafile tile 0 rect 1 2 3 4 length 0", fail_line(MSG_CORRUPTED_DATA)}, false},
        {"picture stream one byte short",
         stream().tag(TAG_SPLASH).u32(0).u32(static_cast<std::uint32_t>(short_block.size())).raw(short_block), true,
         {picture_head + std::to_string(short_block.size()), fail_line(MSG_CORRUPTED_DATA)}, false},
        {"picture stream one byte long",
         stream().tag(TAG_SPLASH).u32(0).u32(static_cast<std::uint32_t>(block.size() - 1)).raw(block), true,
         {picture_head + std::to_string(block.size() - 1), fail_line(MSG_CORRUPTED_DATA)}, false},
    };
}

TEST(object_stream, errors_give_their_message) {
    for (const error_case& c : error_cases()) {
        SCOPED_TRACE(c.name);
        // Copied into a plain bool so the setup lambda captures it by value.
        bool done = c.uninstall_done;
        EXPECT_EQ(run_whole(c.input.data(), c.end_check, [done](recorder& h) { h.uninstall_done = done; }), c.expected);
    }
}

TEST(object_stream, errors_are_the_same_at_every_split) {
    for (const error_case& c : error_cases()) {
        SCOPED_TRACE(c.name);
        const bytes& data = c.input.data();
        bool done = c.uninstall_done;
        auto setup = [done](recorder& h) { h.uninstall_done = done; };
        // Every two-run split and one-byte runs are tried, each keeping the case's own end_check
        // setting.
        for (std::size_t at = 0; at <= data.size(); ++at) {
            ASSERT_EQ(run_runs(data, {at}, c.end_check, setup), c.expected) << "split at " << at;
        }
        // Runs of 1 put every field boundary at a run edge.
        ASSERT_EQ(run_chunked(data, 1, c.end_check, setup), c.expected) << "runs of 1";
    }
}

// The whole comment text takes 2 x count + 2 bytes. Counts near 2^32 need more than a
// 32-bit size_t holds: refused with MSG_MEMORY_LOW as soon as the data length is in. Other
// counts cost only the memory of the text that really arrives.
TEST(object_stream, huge_comment_count_is_refused_or_costs_only_its_text) {
    for (std::uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0x7FFFFFFEu, 0x3FFFFFFFu}) {
        SCOPED_TRACE(count);
        bytes input = stream().comment(count, u"hi").data();
        // Computed in 64 bits so 2 x count + 2 cannot wrap. For 0xFFFFFFFF it is 8589934592 and
        // for 0x7FFFFFFF 4294967296, both above a 32-bit size_t's 4294967295, while 0x7FFFFFFE
        // gives 4294967294 and fits. With a 64-bit size_t, no count here is too big.
        bool too_big = 2 * static_cast<std::uint64_t>(count) + 2 > std::numeric_limits<std::size_t>::max();
        if (too_big) {
            // The first 12 bytes are the tag, the count and the block length, so the refusal must
            // come before any of the zlib stream arrives. end_check false keeps check_end from
            // reporting the cut instead.
            EXPECT_EQ(run_whole(std::vector<std::uint8_t>(input.begin(), input.begin() + 12), false),
                      (std::vector<std::string>{fail_line(MSG_MEMORY_LOW)}));
        } else {
            // A count that fits costs only the two units that arrive, and those two are what the
            // log reports.
            EXPECT_EQ(run_whole(input), (std::vector<std::string>{"comment 2 hi"}));
        }
    }
}

// ---- Life cycle ----

TEST(object_stream, reset_drops_an_object_in_progress) {
    bytes content = sample_data(3000, 5);
    bytes broken_file = stream().file(TAG_FILE_REPLACE, u"f", content).data();
    // Cutting 100 bytes leaves the file inside its zlib stream; cutting 5 leaves the comment
    // inside its block.
    broken_file.resize(broken_file.size() - 100);
    bytes broken_comment = stream().comment(50, u"a comment that is cut").data();
    broken_comment.resize(broken_comment.size() - 5);
    bytes good = stream().file(TAG_FILE_ASK, u"g", content).comment(2, u"ok").data();

    for (const bytes* broken : {&broken_file, &broken_comment}) {
        recorder handler;
        object_parser parser(handler);
        parser.reset();
        parser.feed(broken->data(), broken->size());
        // reset comes with an object half read, and the good stream after it must parse as on a
        // fresh parser.
        parser.reset();
        handler.forget_object();
        handler.log.clear();
        parser.feed(good.data(), good.size());
        parser.check_end();
        // The four lines are the good file's ask, head and finish_file, then the comment, which
        // does not ask.
        EXPECT_EQ(handler.log.size(), 4u);
        EXPECT_EQ(handler.log[2], "finish_file written " + data_summary(content));
        EXPECT_EQ(handler.log[3], "comment 2 ok");
    }
}

// The destructor ends an active zlib stream and frees a comment being received; a leak
// checker (the sanitizer build) reports it otherwise.
TEST(object_stream, destruction_in_the_middle_of_objects_is_clean) {
    bytes file = stream().file(TAG_FILE_REPLACE, u"f", sample_data(3000, 5)).data();
    bytes comment = stream().comment(50, u"a comment that is cut").data();
    for (const bytes* input : {&file, &comment}) {
        recorder handler;
        object_parser parser(handler);
        parser.reset();
        // The last 5 bytes are never fed, so the parser leaves scope at the end of each pass with
        // its object unfinished, and its destructor must clean up.
        parser.feed(input->data(), input->size() - 5);
    }
}

// A handler that refuses an object ends the run; the parser is still destroyed cleanly.
TEST(object_stream, handler_failure_leaves_the_parser_destructible) {
    struct refusing : recorder {
        // comment calls fail with MSG_OPERATION_ABORTED, which the test expects out of feed as a
        // fatal_failure.
        void comment(const char16_t*, std::size_t) override { fail(MSG_OPERATION_ABORTED); }
        // A sys_error from the handler must leave feed unchanged; run_runs would not catch it.
        void write_file_data(const std::uint8_t*, std::size_t) override { throw sys_error{SYS_DISK_FULL}; }
    };
    bytes comment = stream().comment(2, u"ab").data();
    bytes file = stream().file(TAG_FILE_REPLACE, u"f", sample_data(100, 1)).data();
    {
        refusing handler;
        object_parser parser(handler);
        parser.reset();
        // Each block ends by destroying the parser right after the exception has left feed.
        EXPECT_THROW(parser.feed(comment.data(), comment.size()), fatal_failure);
    }
    {
        refusing handler;
        object_parser parser(handler);
        parser.reset();
        EXPECT_THROW(parser.feed(file.data(), file.size()), sys_error);
    }
}

}  // namespace
}  // namespace zentrel
