// The object stream parser: a push parser over the decrypted plaintext.
//
// The plaintext is a sequence of tagged objects (tags in object_tags.h). Numbers are
// little-endian (u32, i32, u64 file times, u64 data lengths); strings are a 16-bit count of
// UTF-16LE code units without terminator; data blocks are zlib streams of exactly the length
// given in the field in front of them. Runs of plaintext arrive with boundaries anywhere, and
// the parser carries every partly read item over to the next run: it never reads ahead.
//
// The parser knows the framing of each object kind (which fields, in which order) and calls
// the program's object_handler (object_handler.h) with the fields at the points where the
// object's work is done.
// What is done (create a directory, write a file, list it) is the program's business, so one
// parser serves the extractor and the command-line tool's listing.
//
// The loop, once: feed() hands its input to the current state until all of it is consumed.
//   read_tag     nothing gathered yet; starts gathering the 4 tag bytes (consumes nothing)
//   gather       copies bytes into field_buffer until the expected item is complete, then
//                runs the step that asked for it; a step asks for the next item, switches to
//                a data state, or ends the object (read_tag). A zero-length item completes
//                only when the next input byte arrives.
//   file_data    compressed bytes of a file or the uninstaller (u64 remaining)
//   comment_data compressed bytes of a comment (u32 remaining)
//   image_data   compressed bytes of a picture (u32 remaining)
// The data states inflate what arrives in 16384-byte output pieces and deliver each piece at
// once; at the end of the block the object is finished and the state returns to read_tag.
// A block's zlib stream must end exactly with its last byte. A file of data length 0 has no
// block and is finished at once; comments, pictures and the uninstaller always have one.
//
// Every detected error throws fatal_failure with the message the extractor shows:
//   MSG_UNKNOWN_OBJECT / MSG_UNSUPPORTED_OBJECT  a tag that is unknown / known, not handled
//   MSG_MULTIPLE_UNINSTALL_RECORDS                an uninstall record after one was finished
//   MSG_CORRUPTED_DATA     a string longer than max_string_units (refused when its length
//                          arrives); a file, uninstaller or picture stream that ends before
//                          or after its block; check_end outside read_tag
//   MSG_CORRUPTED_COMMENT  the same for a comment's stream
//   MSG_COMMENT_OVERRUN    comment text beyond its announced character count
//   MSG_MEMORY_LOW         the comment text (up to 2 x count + 2 bytes) cannot be held
//   MSG_INFLATE_INIT_ERROR / MSG_INFLATE_ERROR  zlib refuses (a block of length 0 included)
// The comment text is the only data held whole, in a buffer that grows with the text that
// arrives; it is wiped and freed after the handler has seen it, or by the destructor.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "core/base/errors.h"
#include "core/crypto/plaintext_sink.h"
#include "core/objects/object_handler.h"
#include "core/objects/object_tags.h"

namespace zentrel {

class object_parser : public plaintext_sink {
public:
    explicit object_parser(object_handler& handler);
    // Ends an active zlib stream and wipes and frees a comment still being received.
    ~object_parser() override;
    object_parser(const object_parser&) = delete;
    object_parser& operator=(const object_parser&) = delete;

    // Back to read_tag with a fresh zlib stream, dropping any object in progress. The
    // program's own per-run answers (the overwrite prompt's "apply to all") are reset by the
    // program together with this call.
    void reset() override;
    void feed(const std::uint8_t* data, std::size_t count) override;
    // MSG_CORRUPTED_DATA unless the data ended between two objects.
    void check_end() override;

private:
    enum class parse_state {
        read_tag,      // between objects: the next byte starts a tag (nothing consumed)
        gather,        // filling field_buffer_ with the item a step asked for
        file_data,     // compressed bytes of a file or the uninstaller
        comment_data,  // compressed bytes of the comment text
        image_data,    // compressed bytes of a picture
    };
    using step_function = void (object_parser::*)(int step);

    std::size_t gather(const std::uint8_t* data, std::size_t count);
    void expect_bytes(step_function handler, std::uint32_t count, int step);
    void expect_string(step_function handler, int step);
    void string_length_step(int step);
    void string_text_step(int step);
    void run_gather_handler();

    static step_function first_step_of(std::uint32_t tag);
    void dispatch_tag(int step);
    void directory_step(int step);
    void file_step(int step);
    void uninstall_step(int step);
    void file_fields_step(step_function handler, int step);
    void shortcut_step(int step);
    void comment_step(int step);
    void colour_step(int step);
    void bitmap_step(int step);
    void metafile_step(int step);
    void splash_step(int step);

    void begin_comment(std::uint32_t data_length);
    void begin_picture_data(std::uint32_t data_length);
    void finish_empty_file();
    message_id data_error() const;

    std::size_t consume_data(const std::uint8_t* data, std::size_t count);
    int inflate_input(const std::uint8_t* data, std::uint32_t length);
    void deliver(const std::uint8_t* data, std::size_t length);
    void append_comment(const std::uint8_t* data, std::size_t length);
    void reserve_comment(std::uint64_t units);
    std::size_t comment_written_units() const;
    void finish_data_object();
    void finish_comment();
    void start_inflate();
    void end_inflate();
    void release_comment();

    std::uint32_t field_u32() const;
    std::int32_t field_i32() const;
    std::uint64_t field_u64() const;

    object_handler& handler_;
    parse_state state_ = parse_state::read_tag;

    // The item being gathered, always from the start: a tag, a number, a string's length or
    // its UTF-16LE code units (at most max_string_units of them).
    std::uint8_t field_buffer_[528]{};
    step_function gather_handler_ = nullptr;
    int gather_step_ = 0;
    std::uint32_t gather_remaining_ = 0;
    std::uint32_t gather_position_ = 0;
    // expect_string's caller, called once the code units are in.
    step_function string_handler_ = nullptr;
    int string_step_ = 0;
    // The last string, decoded from field_buffer_ and zero-terminated.
    char16_t string_[max_string_units + 1]{};
    std::uint32_t string_units_ = 0;

    // Compressed bytes of the current block not yet seen (a u64 for files and the
    // uninstaller, a u32 for comments and pictures).
    std::uint64_t data_remaining_ = 0;
    z_stream inflate_stream_{};
    bool inflate_fresh_ = true;   // inflate_stream_ must be initialised before its next use
    bool inflate_active_ = false; // inflateInit succeeded and inflateEnd is due

    std::uint32_t current_tag_ = 0;
    bool skip_current_file_ = false;
    std::uint32_t attributes_ = 0;
    file_times times_{};
    picture_object picture_{};
    std::uint32_t first_colour_ = 0;
    std::uint32_t second_colour_ = 0;

    // The comment text: comment_units_ code units announced, comment_bytes_ bytes of text
    // received so far, held in comment_capacity_ code units (at most comment_units_ + 1).
    std::uint32_t comment_units_ = 0;
    char16_t* comment_text_ = nullptr;
    std::size_t comment_capacity_ = 0;
    std::uint64_t comment_bytes_ = 0;

    std::uint8_t output_[16384];
};

}  // namespace zentrel
