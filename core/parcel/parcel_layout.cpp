#include "core/parcel/parcel_layout.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include <zlib.h>

#include "core/crypto/decryption_stream.h"
#include "core/base/errors.h"
#include "core/base/byte_order.h"
#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

// Offsets of the fixed header fields.
constexpr std::uint32_t header_flags_at = 0;
constexpr std::uint32_t cipher_params_at = 4;
constexpr std::uint32_t key_file_id_at = 24;
constexpr std::uint32_t key_id_at = 40;
constexpr std::uint32_t title_units_at = 56;

// The first size of the inflated comment's buffer in bytes (it grows with the text).
constexpr std::size_t first_comment_bytes = 16384;

// Bytes of the file left in front of the trailer from the current position (0 when the
// position already lies in or behind the trailer).
std::uint64_t bytes_before_trailer(byte_source& file) {
    const std::uint64_t size = file.size();
    const std::uint64_t position = file.position();
    if (size < trailer_size || position >= size - trailer_size) return 0;
    return size - trailer_size - position;
}

// Releases the inflate state on every way out.
struct inflate_guard {
    z_stream* stream;
    ~inflate_guard() { inflateEnd(stream); }
};

// The header comment's inflated bytes, in a buffer that starts small and doubles while the
// stream fills it, up to the limit that M allows: a large M with little data never sizes a
// large buffer before anything has been inflated. What was written is wiped when the buffer
// moves and when it is freed, as the comment object's text is.
class inflated_comment {
public:
    explicit inflated_comment(std::size_t limit) : limit_(limit) {
        if (limit_ > 0) reallocate(limit_ < first_comment_bytes ? limit_ : first_comment_bytes);
    }
    ~inflated_comment() { release(); }
    inflated_comment(const inflated_comment&) = delete;
    inflated_comment& operator=(const inflated_comment&) = delete;

    // Where inflate writes next (a valid pointer also when nothing is left).
    std::uint8_t* free_space() { return buffer_ ? buffer_.get() + written_ : &no_space_; }
    std::size_t free_length() const { return size_ - written_; }
    void add_written(std::size_t count) { written_ += count; }

    // Doubles the buffer (at most to the limit); false when it already holds the limit.
    // A size that cannot be allocated refuses the comment.
    bool grow() {
        if (size_ == limit_) return false;
        reallocate(size_ > limit_ / 2 ? limit_ : 2 * size_);
        return true;
    }

    // The text as count code units, zero units after what was inflated; an odd last byte
    // is the low byte of its unit. Only now is the whole of M held.
    std::u16string as_units(std::uint32_t count) const {
        std::u16string text;
        try {
            text.assign(count, u'\0');
        } catch (const std::bad_alloc&) {
            fail(MSG_INVALID_DESCRIPTION);
        }
        if (written_ >= 2) load_le16_units(buffer_.get(), written_ / 2, &text[0]);
        if (written_ % 2 != 0) text[written_ / 2] = buffer_[written_ - 1];
        return text;
    }

private:
    void reallocate(std::size_t size) {
        std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[size]);
        if (!larger) fail(MSG_INVALID_DESCRIPTION);
        if (written_ > 0) std::memcpy(larger.get(), buffer_.get(), written_);
        release();
        buffer_ = std::move(larger);
        size_ = size;
    }
    void release() {
        if (buffer_) secure_wipe(buffer_.get(), written_);
        buffer_.reset();
    }

    std::size_t limit_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t size_ = 0;
    std::size_t written_ = 0;
    std::uint8_t no_space_ = 0;
};

}  // namespace

std::uint32_t read_header_offset(byte_source& file) {
    const std::uint64_t size = file.size();
    if (size < trailer_size) {
        // No room for a trailer: the read in front of the end would come up short.
        throw sys_error{SYS_END_OF_FILE};
    }
    file.seek(size - trailer_size);
    std::uint8_t field[4];
    file.read_exact(field, sizeof field);
    return load_le32(field);
}

parcel_header read_header(byte_source& file, std::uint32_t header_offset) {
    parcel_header header;
    header.header_offset = header_offset;
    file.seek(header_offset);

    std::uint8_t fixed[header_fixed_size];
    file.read_exact(fixed, sizeof fixed);
    header.flags = load_le32(fixed + header_flags_at);
    for (int i = 0; i < 5; ++i) {
        header.cipher_params[i] = load_le32(fixed + cipher_params_at + 4 * i);
    }
    std::memcpy(header.key_file_id, fixed + key_file_id_at, 16);
    std::memcpy(header.key_id, fixed + key_id_at, 16);
    header.title_units = load_le16(fixed + title_units_at);

    if (header.title_units == 0) return header;  // the program keeps its default title

    const std::uint64_t title_end = file.position() + 2u * std::uint64_t{header.title_units};
    const std::uint32_t kept = header.title_units < max_title_units ? header.title_units : max_title_units;
    std::uint8_t stored[2 * max_title_units];
    file.read_exact(stored, 2 * kept);
    header.title.resize(kept);
    for (std::uint32_t i = 0; i < kept; ++i) {
        header.title[i] = static_cast<char16_t>(load_le16(stored + 2 * i));
    }
    file.seek(title_end);  // an over-long title is skipped whole
    return header;
}

header_comment_block read_header_comment_block(byte_source& file) {
    std::uint8_t fields[8];
    file.read_exact(fields, sizeof fields);
    header_comment_block block;
    block.units = load_le32(fields);
    const std::uint32_t compressed_length = load_le32(fields + 4);

    // The compressed data must lie in front of the trailer; checking this first keeps a
    // corrupt K from sizing an allocation.
    if (compressed_length > bytes_before_trailer(file)) fail(MSG_INVALID_DESCRIPTION);
    try {
        block.compressed.resize(compressed_length);
    } catch (const std::bad_alloc&) {
        fail(MSG_INVALID_DESCRIPTION);
    }
    if (compressed_length > 0) file.read_exact(block.compressed.data(), compressed_length);
    return block;
}

std::u16string inflate_header_comment(const header_comment_block& block) {
    if (block.units > max_comment_units) fail(MSG_INVALID_DESCRIPTION);
    const std::uint64_t capacity = 2 * std::uint64_t{block.units};
    if (capacity + 2 > std::numeric_limits<std::size_t>::max()) fail(MSG_INVALID_DESCRIPTION);

    // Inflates with Z_FINISH into a buffer that grows while the stream fills it, up to the 2M
    // bytes that M allows: anything but the stream's end (corrupt data, input that ends early,
    // output beyond 2M bytes) refuses the comment. Bytes after the end of the zlib stream are
    // ignored. Between calls zlib keeps the last 32 KiB of output, as far back as a deflate
    // distance reaches, so output space given in pieces ends as all of it at once would.
    static std::uint8_t no_input = 0;
    inflated_comment text(static_cast<std::size_t>(capacity));
    z_stream stream{};
    stream.next_in = block.compressed.empty() ? &no_input : const_cast<std::uint8_t*>(block.compressed.data());
    stream.avail_in = static_cast<uInt>(block.compressed.size());
    if (inflateInit(&stream) != Z_OK) fail(MSG_INVALID_DESCRIPTION);
    inflate_guard guard{&stream};
    for (;;) {
        stream.next_out = text.free_space();
        stream.avail_out = static_cast<uInt>(text.free_length());
        const int result = inflate(&stream, Z_FINISH);
        text.add_written(text.free_length() - stream.avail_out);
        if (result == Z_STREAM_END) break;
        // An error result is corrupt data; room left over means the input is used up; a
        // buffer already at 2M bytes cannot take what the stream still has.
        const bool wants_room = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0;
        if (!wants_room || !text.grow()) fail(MSG_INVALID_DESCRIPTION);
    }
    return text.as_units(block.units);
}

std::int64_t encrypted_data_length(std::uint64_t file_size, std::uint64_t data_start) {
    if (file_size < trailer_size || data_start >= file_size - trailer_size) fail(MSG_INVALID_DATA_FILE);
    const std::uint64_t length = file_size - trailer_size - data_start;
    if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail(MSG_INVALID_DATA_FILE);
    return static_cast<std::int64_t>(length);
}

parcel_layout read_parcel_layout(byte_source& file, layout_observer& observer) {
    parcel_layout layout;
    layout.header = read_header(file, read_header_offset(file));
    observer.header_read(layout.header);
    layout.has_comment = (layout.header.flags & FLAG_HEADER_COMMENT) != 0;
    if (layout.has_comment) observer.comment_block_read(read_header_comment_block(file));
    check_block_length(layout.header.block_length());
    layout.data_start = file.position();
    layout.data_length = encrypted_data_length(file.size(), layout.data_start);
    return layout;
}

parcel_layout read_parcel_layout(byte_source& file, bool skip_comment) {
    // Keeps the inflated comment for the layout it returns.
    class comment_keeper : public layout_observer {
    public:
        explicit comment_keeper(bool skip) : skip_(skip) {}
        void header_read(const parcel_header&) override {}
        void comment_block_read(const header_comment_block& block) override {
            if (!skip_) comment = inflate_header_comment(block);
        }
        std::u16string comment;

    private:
        bool skip_;
    };
    comment_keeper keeper(skip_comment);
    parcel_layout layout = read_parcel_layout(file, keeper);
    layout.comment = std::move(keeper.comment);
    return layout;
}

}  // namespace zentrel
