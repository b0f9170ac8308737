// The object stream parser; the format, the states and the loop are described in
// object_stream.h. Each object kind has one step function: step 0 starts the object before
// any field is read, every later step receives the item the previous step asked for.
#include "core/objects/object_stream.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/base/byte_order.h"
#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

constexpr std::uint32_t tag_size = 4;
constexpr std::uint32_t u32_size = 4;
constexpr std::uint32_t u64_size = 8;
constexpr std::uint32_t string_length_size = 2;
constexpr std::uint32_t output_piece = 16384;
// The comment buffer's first size in code units (it grows with the text).
constexpr std::uint64_t first_comment_units = 8192;
// Most input handed to zlib in one call (avail_in is an unsigned int).
constexpr std::uint64_t max_inflate_input = 0x40000000;

}  // namespace

object_parser::object_parser(object_handler& handler) : handler_(handler) {
    static_assert(sizeof field_buffer_ >= 2 * max_string_units, "a string must fit the field buffer");
    static_assert(sizeof output_ == output_piece, "zlib output goes out in 16384-byte pieces");
}

object_parser::~object_parser() {
    end_inflate();
    release_comment();
    secure_wipe(field_buffer_, sizeof field_buffer_);
    secure_wipe(string_, sizeof string_);
}

void object_parser::reset() {
    end_inflate();
    release_comment();
    state_ = parse_state::read_tag;
    inflate_fresh_ = true;
    skip_current_file_ = false;
}

void object_parser::feed(const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        std::size_t used = 0;
        switch (state_) {
        case parse_state::read_tag:
            expect_bytes(&object_parser::dispatch_tag, tag_size, 0);
            break;
        case parse_state::gather:
            used = gather(data, count);
            break;
        case parse_state::file_data:
        case parse_state::comment_data:
        case parse_state::image_data:
            used = consume_data(data, count);
            break;
        }
        data += used;
        count -= used;
    }
}

void object_parser::check_end() {
    if (state_ != parse_state::read_tag) fail(MSG_CORRUPTED_DATA);
}

// ---- Gathering fields ----

// Copies what the current item still needs; runs its step as soon as it is complete, even
// at the end of the input. An item of zero bytes is complete only when more input arrives.
std::size_t object_parser::gather(const std::uint8_t* data, std::size_t count) {
    if (gather_remaining_ == 0) {
        run_gather_handler();
        return 0;
    }
    std::size_t n = count < gather_remaining_ ? count : gather_remaining_;
    std::memcpy(field_buffer_ + gather_position_, data, n);
    gather_position_ += static_cast<std::uint32_t>(n);
    gather_remaining_ -= static_cast<std::uint32_t>(n);
    if (gather_remaining_ == 0) run_gather_handler();
    return n;
}

void object_parser::run_gather_handler() {
    (this->*gather_handler_)(gather_step_);
}

void object_parser::expect_bytes(step_function handler, std::uint32_t count, int step) {
    if (count > sizeof field_buffer_) fail(MSG_OBJECT_PROCESSING_ERROR);
    gather_handler_ = handler;
    gather_step_ = step;
    gather_remaining_ = count;
    gather_position_ = 0;
    state_ = parse_state::gather;
}

void object_parser::expect_string(step_function handler, int step) {
    string_handler_ = handler;
    string_step_ = step;
    expect_bytes(&object_parser::string_length_step, string_length_size, 0);
}

// A string longer than the system's path limit is refused before any of it is copied: the
// handlers keep every string and path in buffers of max_string_units + 1 code units.
void object_parser::string_length_step(int) {
    std::uint32_t units = load_le16(field_buffer_);
    if (units > max_string_units) fail(MSG_CORRUPTED_DATA);
    string_units_ = units;
    expect_bytes(&object_parser::string_text_step, 2 * units, 0);
}

void object_parser::string_text_step(int) {
    for (std::uint32_t i = 0; i < string_units_; ++i) string_[i] = load_le16(field_buffer_ + 2 * i);
    string_[string_units_] = 0;
    (this->*string_handler_)(string_step_);
}

std::uint32_t object_parser::field_u32() const {
    return load_le32(field_buffer_);
}

std::int32_t object_parser::field_i32() const {
    return static_cast<std::int32_t>(load_le32(field_buffer_));
}

std::uint64_t object_parser::field_u64() const {
    return load_le64(field_buffer_);
}

// ---- Objects ----

namespace {

// The kinds this extractor recognises but does not carry out.
bool is_unsupported_tag(std::uint32_t tag) {
    return tag == TAG_UNSUPPORTED_4FBE || tag == TAG_UNSUPPORTED_BFCF || tag == TAG_UNSUPPORTED_F000;
}

}  // namespace

// The step that reads the first field of a tag's object; null for unknown and unsupported
// tags.
object_parser::step_function object_parser::first_step_of(std::uint32_t tag) {
    switch (tag) {
    case TAG_COMMENT: return &object_parser::comment_step;
    case TAG_COLOUR_BACKGROUND: return &object_parser::colour_step;
    case TAG_BITMAP_BACKGROUND: return &object_parser::bitmap_step;
    case TAG_METAFILE: return &object_parser::metafile_step;
    case TAG_SPLASH: return &object_parser::splash_step;
    case TAG_DIRECTORY: return &object_parser::directory_step;
    case TAG_SHORTCUT: return &object_parser::shortcut_step;
    case TAG_FILE_ASK:
    case TAG_FILE_REPLACE: return &object_parser::file_step;
    case TAG_UNINSTALL: return &object_parser::uninstall_step;
    default: return nullptr;
    }
}

void object_parser::dispatch_tag(int step) {
    if (step != 0) fail(MSG_OBJECT_PROCESSING_ERROR);
    const std::uint32_t tag = field_u32();
    if (tag == TAG_END) {
        state_ = parse_state::read_tag;
        return;
    }
    const step_function first = first_step_of(tag);
    const bool unsupported = is_unsupported_tag(tag);
    if (first == nullptr && !unsupported) fail(MSG_UNKNOWN_OBJECT);
    handler_.object_started(tag);
    if (unsupported) fail(MSG_UNSUPPORTED_OBJECT);
    if (tag == TAG_UNINSTALL && handler_.uninstall_enabled()) fail(MSG_MULTIPLE_UNINSTALL_RECORDS);
    current_tag_ = tag;
    expect_bytes(first, 0, 0);
}

// Attributes (u32), then path (string).
void object_parser::directory_step(int step) {
    switch (step) {
    case 0:
        expect_bytes(&object_parser::directory_step, u32_size, 1);
        return;
    case 1:
        attributes_ = field_u32();
        expect_string(&object_parser::directory_step, 2);
        return;
    case 2:
        state_ = parse_state::read_tag;
        handler_.directory(attributes_, string_, string_units_);
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// Steps 0 to 4 of files and the uninstall record: attributes (u32), creation, last-access
// and last-write time (u64 each); step 4 asks for the path or name string as step 5.
void object_parser::file_fields_step(step_function handler, int step) {
    switch (step) {
    case 0:
        expect_bytes(handler, u32_size, 1);
        return;
    case 1:
        attributes_ = field_u32();
        expect_bytes(handler, u64_size, 2);
        return;
    case 2:
        times_.creation = field_u64();
        expect_bytes(handler, u64_size, 3);
        return;
    case 3:
        times_.last_access = field_u64();
        expect_bytes(handler, u64_size, 4);
        return;
    case 4:
        times_.last_write = field_u64();
        expect_string(handler, 5);
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// File fields, then the path (step 5), the data length (step 6, u64) and the data; a file
// of length 0 is finished at once without a zlib stream.
void object_parser::file_step(int step) {
    switch (step) {
    case 5:
        skip_current_file_ = !handler_.begin_file(current_tag_, attributes_, times_, string_, string_units_);
        expect_bytes(&object_parser::file_step, u64_size, 6);
        return;
    case 6: {
        std::uint64_t length = field_u64();
        handler_.file_data_length(length);
        if (length == 0) {
            finish_empty_file();
            return;
        }
        data_remaining_ = length;
        state_ = parse_state::file_data;
        return;
    }
    default:
        file_fields_step(&object_parser::file_step, step);
    }
}

// Uninstall record: file fields, then the name (step 5) and the uninstaller's data length
// (step 6). Its data is never skipped; a length of 0 enters file_data all the same, where
// zlib is then called without input and fails.
void object_parser::uninstall_step(int step) {
    switch (step) {
    case 5:
        skip_current_file_ = false;
        handler_.begin_uninstaller(attributes_, times_, string_, string_units_);
        expect_bytes(&object_parser::uninstall_step, u64_size, 6);
        return;
    case 6:
        data_remaining_ = field_u64();
        handler_.file_data_length(data_remaining_);
        state_ = parse_state::file_data;
        return;
    default:
        file_fields_step(&object_parser::uninstall_step, step);
    }
}

// Five strings: link path, target, arguments, description, icon file.
void object_parser::shortcut_step(int step) {
    if (step < 0 || step > 5) fail(MSG_OBJECT_PROCESSING_ERROR);
    if (step > 0) handler_.shortcut_field(static_cast<unsigned>(step), string_, string_units_);
    if (step < 5) {
        expect_string(&object_parser::shortcut_step, step + 1);
    } else {
        state_ = parse_state::read_tag;
    }
}

// Character count (u32), data length (u32), then the compressed text.
void object_parser::comment_step(int step) {
    switch (step) {
    case 0:
        expect_bytes(&object_parser::comment_step, u32_size, 1);
        return;
    case 1:
        comment_units_ = field_u32();
        expect_bytes(&object_parser::comment_step, u32_size, 2);
        return;
    case 2:
        begin_comment(field_u32());
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// First colour, second colour, gradient kind (u32 each).
void object_parser::colour_step(int step) {
    switch (step) {
    case 0:
        expect_bytes(&object_parser::colour_step, u32_size, 1);
        return;
    case 1:
        first_colour_ = field_u32();
        expect_bytes(&object_parser::colour_step, u32_size, 2);
        return;
    case 2:
        second_colour_ = field_u32();
        expect_bytes(&object_parser::colour_step, u32_size, 3);
        return;
    case 3:
        state_ = parse_state::read_tag;
        handler_.colour_background(first_colour_, second_colour_, field_u32());
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// Tile flag, reserved, data length (u32 each), then the compressed bitmap file.
void object_parser::bitmap_step(int step) {
    switch (step) {
    case 0:
        picture_ = picture_object{};
        picture_.kind = picture_kind::background_bitmap;
        expect_bytes(&object_parser::bitmap_step, u32_size, 1);
        return;
    case 1:
        picture_.tile = field_u32();
        expect_bytes(&object_parser::bitmap_step, u32_size, 2);
        return;
    case 2:
        expect_bytes(&object_parser::bitmap_step, u32_size, 3);
        return;
    case 3:
        begin_picture_data(field_u32());
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// Left, top, right, bottom (i32 each), reserved, data length (u32), then the compressed
// enhanced metafile.
void object_parser::metafile_step(int step) {
    switch (step) {
    case 0:
        picture_ = picture_object{};
        picture_.kind = picture_kind::metafile;
        expect_bytes(&object_parser::metafile_step, u32_size, 1);
        return;
    case 1:
        picture_.left = field_i32();
        expect_bytes(&object_parser::metafile_step, u32_size, 2);
        return;
    case 2:
        picture_.top = field_i32();
        expect_bytes(&object_parser::metafile_step, u32_size, 3);
        return;
    case 3:
        picture_.right = field_i32();
        expect_bytes(&object_parser::metafile_step, u32_size, 4);
        return;
    case 4:
        picture_.bottom = field_i32();
        expect_bytes(&object_parser::metafile_step, u32_size, 5);
        return;
    case 5:
        expect_bytes(&object_parser::metafile_step, u32_size, 6);
        return;
    case 6:
        begin_picture_data(field_u32());
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// Reserved, data length (u32 each), then the compressed bitmap file.
void object_parser::splash_step(int step) {
    switch (step) {
    case 0:
        picture_ = picture_object{};
        picture_.kind = picture_kind::splash;
        expect_bytes(&object_parser::splash_step, u32_size, 1);
        return;
    case 1:
        expect_bytes(&object_parser::splash_step, u32_size, 2);
        return;
    case 2:
        begin_picture_data(field_u32());
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// The whole text takes 2 x count + 2 bytes; the size is computed in 64 bits and refused
// when this platform's size_t cannot hold it. The buffer starts small and grows with the
// text that actually arrives (up to that size), so a count far beyond the data never
// reserves gigabytes.
void object_parser::begin_comment(std::uint32_t data_length) {
    release_comment();
    std::uint64_t bytes = 2 * static_cast<std::uint64_t>(comment_units_) + 2;
    if (bytes > std::numeric_limits<std::size_t>::max()) fail(MSG_MEMORY_LOW);
    reserve_comment(first_comment_units);
    data_remaining_ = data_length;
    state_ = parse_state::comment_data;
}

void object_parser::begin_picture_data(std::uint32_t data_length) {
    picture_.data_length = data_length;
    handler_.begin_picture(picture_);
    data_remaining_ = data_length;
    state_ = parse_state::image_data;
}

void object_parser::finish_empty_file() {
    state_ = parse_state::read_tag;
    inflate_fresh_ = true;
    handler_.finish_file(!skip_current_file_);
}

// ---- Compressed blocks ----

// Takes the block's bytes from this run (consumed whatever follows), inflates them and
// finishes the object when its zlib stream ends exactly at the end of its length.
std::size_t object_parser::consume_data(const std::uint8_t* data, std::size_t count) {
    std::uint64_t n = count < data_remaining_ ? count : data_remaining_;
    if (n > max_inflate_input) n = max_inflate_input;
    data_remaining_ -= n;
    if (state_ == parse_state::file_data && skip_current_file_) {
        if (data_remaining_ == 0) finish_data_object();
        return static_cast<std::size_t>(n);
    }
    start_inflate();
    int result = inflate_input(data, static_cast<std::uint32_t>(n));
    if (result == Z_STREAM_END) {
        // The stream must end with the block's last byte, not before it: no input may be
        // left over in this run nor still be due in a later one.
        if (data_remaining_ != 0 || inflate_stream_.avail_in != 0) fail(data_error());
        end_inflate();
        finish_data_object();
    } else if (data_remaining_ == 0) {
        fail(data_error());
    }
    return static_cast<std::size_t>(n);
}

// Inflates length input bytes into 16384-byte pieces, delivering each piece at once. Stops
// when the input is used up, the stream has ended, or a piece came back only partly full;
// output that zlib still holds then comes with the next run (a valid stream always has its
// checksum bytes still to read at that point). Called with no input (a block of length 0),
// zlib reports that it cannot progress: an inflate error.
int object_parser::inflate_input(const std::uint8_t* data, std::uint32_t length) {
    inflate_stream_.next_in = const_cast<Bytef*>(data);
    inflate_stream_.avail_in = length;
    int result;
    do {
        inflate_stream_.next_out = output_;
        inflate_stream_.avail_out = output_piece;
        result = inflate(&inflate_stream_, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) fail(MSG_INFLATE_ERROR);
        deliver(output_, output_piece - inflate_stream_.avail_out);
    } while (result == Z_OK && inflate_stream_.avail_out == 0 && inflate_stream_.avail_in != 0);
    return result;
}

void object_parser::deliver(const std::uint8_t* data, std::size_t length) {
    if (length == 0) return;
    switch (state_) {
    case parse_state::file_data:
        handler_.write_file_data(data, length);
        return;
    case parse_state::image_data:
        handler_.write_picture_data(data, length);
        return;
    case parse_state::comment_data:
        append_comment(data, length);
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// Appends UTF-16LE bytes to the comment text; a piece may end inside a code unit, whose low
// byte then waits in the text for the first byte of the next piece. Whole units are copied a
// unit at a time. Text that would not fit the announced character count is refused before it
// is copied.
void object_parser::append_comment(const std::uint8_t* data, std::size_t length) {
    std::uint64_t limit = 2 * static_cast<std::uint64_t>(comment_units_);
    if (length > limit - comment_bytes_) fail(MSG_COMMENT_OVERRUN);
    reserve_comment((comment_bytes_ + length + 1) / 2 + 1);
    std::size_t unit = static_cast<std::size_t>(comment_bytes_ / 2);
    std::size_t taken = 0;
    if (comment_bytes_ % 2 != 0 && length > 0) {
        comment_text_[unit] = static_cast<char16_t>(comment_text_[unit] | (data[0] << 8));
        ++unit;
        taken = 1;
    }
    const std::size_t whole = (length - taken) / 2;
    load_le16_units(data + taken, whole, comment_text_ + unit);
    taken += 2 * whole;
    if (taken < length) comment_text_[unit + whole] = data[taken];
    comment_bytes_ += length;
}

// Makes room for at least units code units (terminator included), at most the whole text:
// doubles the buffer, moves what was written and wipes the old one. The memory comes from
// the plain allocation function, which answers a size it cannot serve with null (an array
// new-expression throws for sizes beyond the platform's array limit even when asked not to).
void object_parser::reserve_comment(std::uint64_t units) {
    const std::uint64_t whole = static_cast<std::uint64_t>(comment_units_) + 1;
    if (units > whole) units = whole;
    if (comment_text_ != nullptr && units <= comment_capacity_) return;
    std::uint64_t capacity = 2 * static_cast<std::uint64_t>(comment_capacity_);
    if (capacity < units) capacity = units;
    if (capacity > whole) capacity = whole;
    void* memory = ::operator new(static_cast<std::size_t>(capacity * sizeof(char16_t)), std::nothrow);
    if (memory == nullptr) fail(MSG_MEMORY_LOW);
    char16_t* text = static_cast<char16_t*>(memory);
    if (comment_text_ != nullptr) {
        std::size_t written = comment_written_units();
        std::memcpy(text, comment_text_, written * sizeof(char16_t));
        secure_wipe(comment_text_, written * sizeof(char16_t));
        ::operator delete(comment_text_);
    }
    comment_text_ = text;
    comment_capacity_ = static_cast<std::size_t>(capacity);
}

// Code units holding text bytes: a last odd byte has its unit half written.
std::size_t object_parser::comment_written_units() const {
    return static_cast<std::size_t>((comment_bytes_ + 1) / 2);
}

message_id object_parser::data_error() const {
    return state_ == parse_state::comment_data ? MSG_CORRUPTED_COMMENT : MSG_CORRUPTED_DATA;
}

void object_parser::finish_data_object() {
    parse_state finished = state_;
    state_ = parse_state::read_tag;
    inflate_fresh_ = true;
    switch (finished) {
    case parse_state::file_data:
        handler_.finish_file(!skip_current_file_);
        return;
    case parse_state::comment_data:
        finish_comment();
        return;
    case parse_state::image_data:
        handler_.finish_picture();
        return;
    default:
        fail(MSG_OBJECT_PROCESSING_ERROR);
    }
}

// The text ends where the decompressed bytes end (at most the announced count; a last odd
// byte is dropped). It is wiped and freed once the handler has shown it.
void object_parser::finish_comment() {
    std::size_t length = static_cast<std::size_t>(comment_bytes_ / 2);
    comment_text_[length] = 0;
    handler_.comment(comment_text_, length);
    release_comment();
}

void object_parser::start_inflate() {
    if (!inflate_fresh_) return;
    end_inflate();
    std::memset(&inflate_stream_, 0, sizeof inflate_stream_);
    if (inflateInit(&inflate_stream_) != Z_OK) fail(MSG_INFLATE_INIT_ERROR);
    inflate_active_ = true;
    inflate_fresh_ = false;
}

void object_parser::end_inflate() {
    if (!inflate_active_) return;
    inflateEnd(&inflate_stream_);
    inflate_active_ = false;
}

// Wipes every code unit that was written (the text and its terminator), then frees.
void object_parser::release_comment() {
    if (comment_text_ == nullptr) return;
    std::size_t written = comment_written_units() + 1;
    if (written > comment_capacity_) written = comment_capacity_;
    secure_wipe(comment_text_, written * sizeof(char16_t));
    ::operator delete(comment_text_);
    comment_text_ = nullptr;
    comment_capacity_ = 0;
    comment_bytes_ = 0;
}

}  // namespace zentrel
