// Writes the plaintext object stream: tagged objects one after the other, numbers
// little-endian, strings as a 16-bit count of UTF-16LE code units without terminator, data as
// zlib streams preceded by their exact compressed length.
//
// Data blocks given as a content_reader are deflated twice: the first pass only counts the
// compressed bytes (the length field stands in front of the data), the second streams them
// to the sink. So a file is never held in memory, and the output is deterministic for a given
// compression level and zlib build. Data blocks given as a deflated_block were deflated once
// beforehand (deflate_once, deflate_pipeline.h) into a spill_buffer; their length and bytes
// are copied: the same bytes in one pass. A file whose content is empty gets data length 0
// and no block; every other data-carrying object always carries a block (an empty picture or
// uninstaller is the zlib stream of zero bytes, never length 0, which the extractor refuses).
//
// Checked input (builder_error): strings above max_string_units (259) code units, which the
// extractor refuses; comment and picture data whose compressed length does not fit the 32-bit
// field; content that delivers different bytes on the second pass. The raw_* members write
// unchecked items, so tests can build streams the extractor must refuse.
//
// A deflated_block may carry the failure met while its content was read or deflated instead
// of data: the writer throws it where the block's length would stand, after the object's own
// checks, so a stream fails at its first fault in stream order, with the same error as when
// the content is read in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <exception>
#include <memory>

#include "parcel_builder.h"
#include "spill_buffer.h"
#include "core/objects/object_stream.h"  // file_times
#include "core/objects/object_tags.h"

namespace zentrel {

constexpr int default_compression_level = 9;

// The five strings of a shortcut, in stream order.
struct shortcut_strings {
    std::u16string link_path;    // without ".lnk"; shell directory IDs
    std::u16string target;
    std::u16string arguments;
    std::u16string description;
    std::u16string icon_file;
};

// A data block deflated once, ahead of writing: the zlib stream of a content and the number of
// bytes it was made from, or the failure that reading or deflating the content met.
struct deflated_block {
    std::uint64_t input_length = 0;
    std::unique_ptr<spill_buffer> compressed;  // null when failure is set
    std::exception_ptr failure;
};

// Reads content once and deflates it into a new spill buffer of the given memory limit.
// Throws what the content, zlib or the spill file throws.
deflated_block deflate_once(const content_reader& content, int compression_level, std::size_t memory_limit,
                            const spill_file_maker& make_file);

class object_stream_writer {
public:
    // compression_level: zlib's 0..9 (Z_DEFAULT_COMPRESSION, -1, too).
    explicit object_stream_writer(byte_sink& out, int compression_level = default_compression_level);

    void directory(std::uint32_t attributes, const std::u16string& path);
    // tag is TAG_FILE_ASK or TAG_FILE_REPLACE (anything else throws builder_error).
    void file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const std::u16string& path,
              const content_reader& content);
    // name is the name the installation is registered under; program is the uninstaller.
    void uninstall(std::uint32_t attributes, const file_times& times, const std::u16string& name,
                   const content_reader& program);
    void shortcut(const shortcut_strings& strings);
    // The text is stored compressed as UTF-16LE with its exact code unit count.
    void comment(const std::u16string& text);
    // gradient: 0 solid, 1 horizontal, 2 vertical.
    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient);
    void bitmap_background(std::uint32_t tile, std::uint32_t reserved, const content_reader& bitmap);
    void metafile(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t reserved,
                  const content_reader& metafile_bytes);
    void splash(std::uint32_t reserved, const content_reader& bitmap);

    // The same objects with their data deflated beforehand: the same bytes in one pass. The
    // block must have been deflated at this writer's compression level.
    void file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const std::u16string& path,
              const deflated_block& content);
    void uninstall(std::uint32_t attributes, const file_times& times, const std::u16string& name,
                   const deflated_block& program);
    void bitmap_background(std::uint32_t tile, std::uint32_t reserved, const deflated_block& bitmap);
    void metafile(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, std::uint32_t reserved,
                  const deflated_block& metafile_bytes);
    void splash(std::uint32_t reserved, const deflated_block& bitmap);
    void end();

    // Unchecked items for tests.
    void raw_u16(std::uint16_t value);
    void raw_u32(std::uint32_t value);  // also a tag
    void raw_u64(std::uint64_t value);
    void raw_string(const std::u16string& text);  // count and units, no length limit but 65535
    void raw_bytes(const std::uint8_t* data, std::size_t length);
    void raw_bytes(const std::vector<std::uint8_t>& bytes);

    // Plaintext bytes written so far.
    std::uint64_t bytes_written() const { return written_; }
    int compression_level() const { return level_; }

private:
    void put(const std::uint8_t* data, std::size_t length);
    void put_string(const std::u16string& text);
    void put_times(const file_times& times);
    // Writes the u64 (wide) or u32 compressed length of content, then the block; an empty
    // input writes length 0 and no block when empty_means_no_block.
    void put_block(const content_reader& content, bool wide_length, bool empty_means_no_block);
    // The same from a block deflated beforehand; throws the block's failure first.
    void put_block(const deflated_block& block, bool wide_length, bool empty_means_no_block);
    void put_length(std::uint64_t compressed_length, bool wide_length);
    void begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const std::u16string& path);
    void begin_uninstall(std::uint32_t attributes, const file_times& times, const std::u16string& name);
    void begin_metafile(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                        std::uint32_t reserved);

    byte_sink& out_;
    int level_;
    std::uint64_t written_ = 0;
};

// Deflates a whole buffer into one zlib stream at the given level (for tests that craft
// blocks of the wrong length).
std::vector<std::uint8_t> deflate_bytes(const std::uint8_t* data, std::size_t length,
                                        int compression_level = default_compression_level);
// The UTF-16LE bytes of a text.
std::vector<std::uint8_t> utf16le_bytes(const std::u16string& text);

}  // namespace zentrel
