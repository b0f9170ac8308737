// What the object stream parser hands to the program: the fields of each object at the
// points where its work is done, and the decompressed data of its blocks in pieces. The
// program decides what the work is (extract, list, record in a test); the parser only frames.
#pragma once

#include <cstddef>
#include <cstdint>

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

    // A known tag has been read (also one of the unsupported kinds, before it is refused);
    // its fields follow. Not called for TAG_END.
    virtual void object_started(std::uint32_t tag) { (void)tag; }
    // True once the program has finished an uninstall record: a second one is refused.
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
    // The compressed length of the current file's or the uninstaller's data block, as soon as
    // its length field has arrived (0 for an empty file). Nothing to do for most programs.
    virtual void file_data_length(std::uint64_t length) { (void)length; }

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

}  // namespace zentrel
