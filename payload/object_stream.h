// The object stream parser: a push parser over the decrypted plaintext.
//
// The plaintext is a sequence of tagged objects (tags in object_tags.h). Numbers are
// little-endian (u32, i32, u64 file times, u64 data lengths); strings are a 16-bit count of
// UTF-16LE code units without terminator; data blocks are zlib streams of exactly the length
// given in the field in front of them. Runs of plaintext arrive with boundaries anywhere, and
// the parser carries every partly read item over to the next run: it never reads ahead.
//
// The parser knows the framing of each object kind (which fields, in which order) and calls
// the program's object_handler with the fields at the points where the object's work is done.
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
//
// Every detected error throws fatal_failure with the message the extractor shows.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zlib.h>

#include "crypto/plaintext_sink.h"
#include "object_tags.h"

namespace zentrel {

struct file_times {
    std::uint64_t creation;
    std::uint64_t last_access;
    std::uint64_t last_write;
};

enum class picture_kind { background_bitmap, metafile, splash };

struct picture_object {
    picture_kind kind;
    std::uint32_t tile;       // background bitmap: non-zero tiles, 0 centres
    std::int32_t left, top, right, bottom;  // metafile rectangle, client pixels
    std::uint32_t data_length;
};

// The work of each object kind, supplied by the program. Strings arrive as UTF-16 code units
// with their length (at most max_string_units) and a terminating zero after them; the pointer
// is valid only during the call. Any call may throw fatal_failure or sys_error.
class object_handler {
public:
    virtual ~object_handler() = default;

    // Before the first field of directory, shortcut, file and uninstall objects and before
    // an unsupported object is refused.
    virtual void ask_target_directory() = 0;
    // True once an uninstall record has been finished: a second one is refused.
    virtual bool uninstall_enabled() const = 0;

    virtual void directory(std::uint32_t attributes, const char16_t* path, std::size_t length) = 0;

    // A file object's path has arrived (tag TAG_FILE_ASK or TAG_FILE_REPLACE). Returns true
    // when the file is opened for writing, false when its data is to be consumed unwritten.
    virtual bool begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times,
                            const char16_t* path, std::size_t length) = 0;
    // The uninstall record's name has arrived; its data is the uninstaller program.
    virtual void begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                                   std::size_t length) = 0;
    // Decompressed bytes of the current file or uninstaller, at most 16384 at a time.
    virtual void write_file_data(const std::uint8_t* data, std::size_t length) = 0;
    // The current file or uninstaller is complete (written false: it was skipped).
    virtual void finish_file(bool written) = 0;

    // Shortcut strings in stream order: 1 link path, 2 target, 3 arguments, 4 description,
    // 5 icon file. The shortcut is complete after field 5.
    virtual void shortcut_field(unsigned index, const char16_t* text, std::size_t length) = 0;

    virtual void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) = 0;

    // A picture's fields have arrived; its decompressed bytes follow, then finish_picture.
    virtual void begin_picture(const picture_object& picture) = 0;
    virtual void write_picture_data(const std::uint8_t* data, std::size_t length) = 0;
    virtual void finish_picture() = 0;

    // A comment object's whole text (length code units, zero-terminated). The parser wipes
    // and frees the text when the call returns.
    virtual void comment(const char16_t* text, std::size_t length) = 0;
};

class object_parser : public plaintext_sink {
public:
    explicit object_parser(object_handler& handler);
    ~object_parser() override;
    object_parser(const object_parser&) = delete;
    object_parser& operator=(const object_parser&) = delete;

    void reset() override;
    void feed(const std::uint8_t* data, std::size_t count) override;
    void check_end() override;

private:
    enum class parse_state { read_tag, gather, file_data, comment_data, image_data };
    using step_function = void (object_parser::*)(int step);

    void expect_bytes(step_function handler, std::uint32_t count, int step);
    void expect_string(step_function handler, int step);
    void string_length_step(int step);

    void dispatch_tag(int step);
    void directory_step(int step);
    void file_step(int step);
    void uninstall_step(int step);
    void shortcut_step(int step);
    void comment_step(int step);
    void colour_step(int step);
    void bitmap_step(int step);
    void metafile_step(int step);
    void splash_step(int step);

    std::size_t consume_data(const std::uint8_t* data, std::size_t count);
    void inflate_into(const std::uint8_t* data, std::size_t length, bool& stream_ended);
    void deliver(const std::uint8_t* data, std::size_t length);
    void finish_data_object();
    void end_inflate();
    void release_comment();

    std::uint32_t field_u32() const;
    std::uint64_t field_u64() const;
    const char16_t* field_string() const;

    object_handler& handler_;
    parse_state state_ = parse_state::read_tag;

    alignas(4) std::uint8_t field_buffer_[528]{};
    step_function gather_handler_ = nullptr;
    int gather_step_ = 0;
    std::uint32_t gather_remaining_ = 0;
    std::uint32_t gather_position_ = 0;
    step_function string_handler_ = nullptr;
    int string_step_ = 0;
    std::uint32_t string_units_ = 0;

    std::uint64_t data_remaining_ = 0;  // file_data, comment_data and image_data alike
    z_stream inflate_stream_{};
    bool inflate_fresh_ = true;
    bool inflate_active_ = false;

    std::uint32_t current_tag_ = 0;
    bool skip_current_file_ = false;
    std::uint32_t attributes_ = 0;
    file_times times_{};
    picture_object picture_{};
    std::uint32_t comment_units_ = 0;
    char16_t* comment_text_ = nullptr;
    std::uint64_t comment_bytes_ = 0;

    std::uint8_t output_[16384];
};

}  // namespace zentrel
