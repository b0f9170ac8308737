/*
 * Serializes installer objects into a byte_sink: each public method writes a 32-bit tag, its fixed
 * fields and strings through put, which also counts written_, and data-carrying objects end in a
 * length-prefixed zlib block. A block comes either from a content_reader, deflated by
 * deflate_content twice (once to measure, once to emit), or from a deflated_block already
 * compressed into a spill_buffer and copied out. block_deflater owns one zlib stream per pass and
 * pushes each filled output chunk to a callback. Strings are checked before the tag is written, so
 * a rejected object leaves no bytes behind.
 */
#include "object_stream_writer.h"

#include <zlib.h>

#include <limits>

#include "core/base/byte_order.h"

namespace zentrel {

namespace {

// Size of the output buffer each deflate call fills; every piece handed to the output callback is
// at most this many bytes.
constexpr std::size_t deflate_chunk = 16384;

// Runs one zlib stream over a content_reader and hands every compressed piece to a callback.
// Returns the number of uncompressed bytes read, and their compressed length in
// compressed_length.
class block_deflater {
public:
    // Only the writer's constructor checks the level; deflate_once and deflate_bytes pass theirs
    // straight to zlib, so a level zlib refuses surfaces here as builder_error.
    block_deflater(int level, const content_piece& output) : output_(output) {
        if (deflateInit(&stream_, level) != Z_OK) throw builder_error("zlib cannot start compressing.");
    }
    // Runs on every exit, including when the content or the output callback throws mid-stream, so
    // the zlib state is always released.
    ~block_deflater() { deflateEnd(&stream_); }
    block_deflater(const block_deflater&) = delete;
    block_deflater& operator=(const block_deflater&) = delete;

    void feed(const std::uint8_t* data, std::size_t length) {
        // Counted from the caller's length up front; the loop below either consumes all of it or
        // throws, so the total equals the bytes fed.
        input_length_ += length;
        // avail_in is 32 bits; a piece may be larger on 64-bit hosts.
        while (length > 0) {
            // Each step hands zlib at most half the uInt range; e.g. a 5 GiB piece on a 64-bit
            // host goes in as roughly 2 GiB, 2 GiB and 1 GiB.
            const uInt part = length > std::numeric_limits<uInt>::max() / 2 ? std::numeric_limits<uInt>::max() / 2
                                                                           : static_cast<uInt>(length);
            stream_.next_in = const_cast<Bytef*>(data);
            stream_.avail_in = part;
            // With Z_NO_FLUSH zlib may keep input buffered internally; run returns once this part
            // is fully taken in.
            run(Z_NO_FLUSH);
            data += part;
            length -= part;
        }
    }

    void finish() {
        // No further input: Z_FINISH only drains what zlib still holds and writes the stream's
        // trailer.
        stream_.next_in = nullptr;
        stream_.avail_in = 0;
        run(Z_FINISH);
    }

    std::uint64_t input_length() const { return input_length_; }
    std::uint64_t output_length() const { return output_length_; }

private:
    // Loops because one deflate call fills at most deflate_chunk bytes. Without finishing, it
    // stops once all input is taken and the last call left room in the buffer, meaning zlib had
    // nothing more to emit yet; with Z_FINISH it stops only at Z_STREAM_END.
    void run(int flush) {
        for (;;) {
            stream_.next_out = buffer_;
            stream_.avail_out = sizeof buffer_;
            const int result = deflate(&stream_, flush);
            // Z_STREAM_ERROR is the one result treated as fatal here.
            if (result == Z_STREAM_ERROR) throw builder_error("zlib failed while compressing.");
            const std::size_t produced = sizeof buffer_ - stream_.avail_out;
            if (produced > 0) {
                output_length_ += produced;
                // The callback may throw, for example from a failing sink or spill file; the
                // destructor still ends the stream.
                output_(buffer_, produced);
            }
            if (flush == Z_FINISH) {
                if (result == Z_STREAM_END) return;
            } else if (stream_.avail_in == 0 && stream_.avail_out != 0) {
                return;
            }
        }
    }

    z_stream stream_{};
    // Held by reference: the callback passed to deflate_content lives for the whole call, which is
    // the deflater's whole lifetime.
    const content_piece& output_;
    std::uint8_t buffer_[deflate_chunk];
    std::uint64_t input_length_ = 0;
    std::uint64_t output_length_ = 0;
};

struct deflate_result {
    std::uint64_t input_length;
    std::uint64_t output_length;
};

// Pulls the whole content through one deflater and returns both byte counts; a throw from the
// content or the callback leaves before finish, so no stream trailer is produced.
deflate_result deflate_content(const content_reader& content, int level, const content_piece& output) {
    block_deflater deflater(level, output);
    content([&deflater](const std::uint8_t* data, std::size_t length) { deflater.feed(data, length); });
    deflater.finish();
    return {deflater.input_length(), deflater.output_length()};
}

void check_string(const std::u16string& text) {
    if (text.size() > max_string_units)
        throw builder_error("A name or path has " + std::to_string(text.size()) + " UTF-16 code units; at most " +
                            std::to_string(max_string_units) + " are allowed.");
}

}  // namespace

object_stream_writer::object_stream_writer(byte_sink& out, int compression_level)
    : out_(out), level_(compression_level) {
    // Accepts Z_DEFAULT_COMPRESSION (-1) as well as 0..9; the stored level is used for every
    // content_reader block this writer deflates.
    if (compression_level < Z_DEFAULT_COMPRESSION || compression_level > Z_BEST_COMPRESSION)
        throw builder_error("The compression level must be 0 to 9.");
}

void object_stream_writer::put(const std::uint8_t* data, std::size_t length) {
    out_.write(data, length);
    // written_ counts every byte handed to the sink, raw items included, and is what bytes_written
    // reports.
    written_ += length;
}

void object_stream_writer::raw_u16(std::uint16_t value) {
    std::uint8_t bytes[2];
    store_le16(bytes, value);
    put(bytes, sizeof bytes);
}

void object_stream_writer::raw_u32(std::uint32_t value) {
    std::uint8_t bytes[4];
    store_le32(bytes, value);
    put(bytes, sizeof bytes);
}

void object_stream_writer::raw_u64(std::uint64_t value) {
    std::uint8_t bytes[8];
    store_le64(bytes, value);
    put(bytes, sizeof bytes);
}

void object_stream_writer::raw_string(const std::u16string& text) {
    // The count field is 16 bits, so 65535 is a hard format limit even for raw strings; e.g. u"ab"
    // writes 02 00 61 00 62 00.
    if (text.size() > 0xFFFF) throw builder_error("A string cannot have more than 65535 code units.");
    raw_u16(static_cast<std::uint16_t>(text.size()));
    const std::vector<std::uint8_t> bytes = utf16le_bytes(text);
    // An empty string writes only its count of 0, and the sink never gets a zero-length write.
    if (!bytes.empty()) put(bytes.data(), bytes.size());
}

void object_stream_writer::raw_bytes(const std::uint8_t* data, std::size_t length) {
    if (length > 0) put(data, length);
}

void object_stream_writer::raw_bytes(const std::vector<std::uint8_t>& bytes) {
    raw_bytes(bytes.data(), bytes.size());
}

void object_stream_writer::put_string(const std::u16string& text) {
    check_string(text);
    raw_string(text);
}

void object_stream_writer::put_times(const file_times& times) {
    raw_u64(times.creation);
    raw_u64(times.last_access);
    raw_u64(times.last_write);
}

deflated_block deflate_once(const content_reader& content, int compression_level, std::size_t memory_limit,
                            const spill_file_maker& make_file) {
    deflated_block block;
    // Created before deflating so the compressed bytes land directly in the block being returned,
    // which owns the buffer.
    block.compressed.reset(new spill_buffer(memory_limit, make_file));
    spill_buffer& compressed = *block.compressed;
    // Only the input length is kept: the compressed length is the buffer's size, which put_block
    // reads when writing.
    block.input_length =
        deflate_content(content, compression_level, [&compressed](const std::uint8_t* data, std::size_t length) {
            compressed.write(data, length);
        }).input_length;
    return block;
}

void object_stream_writer::put_length(std::uint64_t compressed_length, bool wide_length) {
    // Wide: a compressed length of 300 writes 2C 01 00 00 00 00 00 00. Narrow writes 2C 01 00 00
    // and throws for 4294967296 or more.
    if (wide_length) {
        raw_u64(compressed_length);
    } else {
        if (compressed_length > std::numeric_limits<std::uint32_t>::max())
            throw builder_error("Compressed data of 4 GiB or more does not fit this object.");
        raw_u32(static_cast<std::uint32_t>(compressed_length));
    }
}

void object_stream_writer::put_block(const deflated_block& block, bool wide_length, bool empty_means_no_block) {
    // Rethrown before any byte of the block, so the sink ends right after the object's fixed
    // fields, just as when a content_reader throws during the measuring pass.
    if (block.failure) std::rethrow_exception(block.failure);
    if (!block.compressed) throw builder_error("A data block has no data.");
    // Decided by the input length, not the compressed length, because zlib's stream of zero bytes
    // is still several bytes long.
    if (empty_means_no_block && block.input_length == 0) {
        raw_u64(0);
        return;
    }
    put_length(block.compressed->size(), wide_length);
    // read_back streams the stored bytes through put, so exactly the length just written follows.
    block.compressed->read_back([this](const std::uint8_t* data, std::size_t length) { put(data, length); });
}

void object_stream_writer::put_block(const content_reader& content, bool wide_length, bool empty_means_no_block) {
    // First pass: only the compressed length.
    const deflate_result measured = deflate_content(content, level_, [](const std::uint8_t*, std::size_t) {});
    if (empty_means_no_block && measured.input_length == 0) {
        raw_u64(0);
        return;
    }
    // The length must precede the data and a byte_sink cannot be rewound, hence the separate
    // measuring pass.
    put_length(measured.output_length, wide_length);
    // Second pass: the same stream again, now to the sink.
    const deflate_result streamed =
        deflate_content(content, level_, [this](const std::uint8_t* data, std::size_t length) { put(data, length); });
    // Both passes use the same level and zlib, so identical input gives identical streams; a
    // mismatch means the content delivered different bytes, after a length that no longer matches
    // the data had already been written.
    if (streamed.input_length != measured.input_length || streamed.output_length != measured.output_length)
        throw builder_error("An input changed while it was being packed.");
}

void object_stream_writer::directory(std::uint32_t attributes, const std::u16string& path) {
    // Checked before the tag so an over-long path writes nothing at all; put_string checks it
    // again.
    check_string(path);
    raw_u32(TAG_DIRECTORY);
    raw_u32(attributes);
    put_string(path);
}

void object_stream_writer::begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times,
                                      const std::u16string& path) {
    // The tag and path checks both come before any write, so a rejected file object leaves the
    // sink untouched.
    if (tag != TAG_FILE_ASK && tag != TAG_FILE_REPLACE) throw builder_error("A file object needs a file tag.");
    check_string(path);
    raw_u32(tag);
    raw_u32(attributes);
    put_times(times);
    put_string(path);
}

void object_stream_writer::file(std::uint32_t tag, std::uint32_t attributes, const file_times& times,
                                const std::u16string& path, const content_reader& content) {
    begin_file(tag, attributes, times, path);
    // Wide 64-bit length; an empty content becomes length 0 with no block.
    put_block(content, true, true);
}

void object_stream_writer::file(std::uint32_t tag, std::uint32_t attributes, const file_times& times,
                                const std::u16string& path, const deflated_block& content) {
    begin_file(tag, attributes, times, path);
    put_block(content, true, true);
}

void object_stream_writer::begin_uninstall(std::uint32_t attributes, const file_times& times,
                                           const std::u16string& name) {
    check_string(name);
    raw_u32(TAG_UNINSTALL);
    raw_u32(attributes);
    put_times(times);
    put_string(name);
}

void object_stream_writer::uninstall(std::uint32_t attributes, const file_times& times, const std::u16string& name,
                                     const content_reader& program) {
    begin_uninstall(attributes, times, name);
    // Wide length, but even an empty program gets a real zlib stream, never length 0.
    put_block(program, true, false);
}

void object_stream_writer::uninstall(std::uint32_t attributes, const file_times& times, const std::u16string& name,
                                     const deflated_block& program) {
    begin_uninstall(attributes, times, name);
    put_block(program, true, false);
}

void object_stream_writer::shortcut(const shortcut_strings& strings) {
    const std::u16string* fields[] = {&strings.link_path, &strings.target, &strings.arguments, &strings.description,
                                      &strings.icon_file};
    // All five strings are validated before the tag, so one over-long field cannot leave a
    // half-written shortcut.
    for (const std::u16string* field : fields) check_string(*field);
    raw_u32(TAG_SHORTCUT);
    for (const std::u16string* field : fields) put_string(*field);
}

void object_stream_writer::comment(const std::u16string& text) {
    // Keeps the byte count, two per unit, within 32 bits; comments use a 32-bit count and are not
    // bound by max_string_units.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() / 2)
        throw builder_error("The comment is too long.");
    const std::vector<std::uint8_t> bytes = utf16le_bytes(text);
    raw_u32(TAG_COMMENT);
    // The count is in code units, e.g. 5 for u"hello", while the block holds the 10 UTF-16LE
    // bytes.
    raw_u32(static_cast<std::uint32_t>(text.size()));
    // Narrow 32-bit length, so a compressed comment of 4 GiB or more throws; an empty comment
    // still gets a zlib stream.
    put_block(memory_content(bytes), false, false);
}

void object_stream_writer::colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) {
    raw_u32(TAG_COLOUR_BACKGROUND);
    raw_u32(first);
    raw_u32(second);
    raw_u32(gradient);
}

void object_stream_writer::bitmap_background(std::uint32_t tile, std::uint32_t reserved, const content_reader& bitmap) {
    raw_u32(TAG_BITMAP_BACKGROUND);
    raw_u32(tile);
    raw_u32(reserved);
    // Narrow length and always a block, as for the other picture objects below.
    put_block(bitmap, false, false);
}

void object_stream_writer::bitmap_background(std::uint32_t tile, std::uint32_t reserved,
                                             const deflated_block& bitmap) {
    raw_u32(TAG_BITMAP_BACKGROUND);
    raw_u32(tile);
    raw_u32(reserved);
    put_block(bitmap, false, false);
}

void object_stream_writer::begin_metafile(std::int32_t left, std::int32_t top, std::int32_t right,
                                          std::int32_t bottom, std::uint32_t reserved) {
    raw_u32(TAG_METAFILE);
    // Signed coordinates are stored as their 32-bit two's-complement pattern; e.g. left = -1
    // writes FF FF FF FF.
    raw_u32(static_cast<std::uint32_t>(left));
    raw_u32(static_cast<std::uint32_t>(top));
    raw_u32(static_cast<std::uint32_t>(right));
    raw_u32(static_cast<std::uint32_t>(bottom));
    raw_u32(reserved);
}

void object_stream_writer::metafile(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                    std::uint32_t reserved, const content_reader& metafile_bytes) {
    begin_metafile(left, top, right, bottom, reserved);
    put_block(metafile_bytes, false, false);
}

void object_stream_writer::metafile(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                    std::uint32_t reserved, const deflated_block& metafile_bytes) {
    begin_metafile(left, top, right, bottom, reserved);
    put_block(metafile_bytes, false, false);
}

void object_stream_writer::splash(std::uint32_t reserved, const content_reader& bitmap) {
    raw_u32(TAG_SPLASH);
    raw_u32(reserved);
    put_block(bitmap, false, false);
}

void object_stream_writer::splash(std::uint32_t reserved, const deflated_block& bitmap) {
    raw_u32(TAG_SPLASH);
    raw_u32(reserved);
    put_block(bitmap, false, false);
}

void object_stream_writer::end() {
    // The tag alone marks the end of the stream; no length or fields follow it.
    raw_u32(TAG_END);
}

std::vector<std::uint8_t> deflate_bytes(const std::uint8_t* data, std::size_t length, int compression_level) {
    std::vector<std::uint8_t> out;
    // Uses the same deflate_content as the writer, so at an equal level the bytes match what
    // put_block emits for the same input.
    deflate_content(memory_content(data, length), compression_level,
                    [&out](const std::uint8_t* piece, std::size_t size) { out.insert(out.end(), piece, piece + size); });
    return out;
}

std::vector<std::uint8_t> utf16le_bytes(const std::u16string& text) {
    // Two bytes per code unit, low byte first; surrogate pairs pass through as two separate units.
    std::vector<std::uint8_t> bytes(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) store_le16(&bytes[2 * i], text[i]);
    return bytes;
}

}  // namespace zentrel
