/*
 * Runs the inspect command: it tests a parcel, reading and deciphering it with a progress meter
 * and printing a summary, or lists it as lines of text or as one JSON document. run_inspect opens
 * the parcel, takes the layout and key source from open_parcel, and feeds the enciphered data
 * through decryption_stream into object_parser, which calls listing_handler for each object.
 * listing_handler holds the current file or picture between its begin, write and finish calls,
 * adds to the totals at each finish, and keeps JSON objects until the whole parcel has been read.
 * Text goes to stdout as objects complete; the meter writes to stderr.
 */
#include "inspect_command.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/crypto/decryption_stream.h"
#include "core/crypto/key_source.h"
#include "core/objects/object_stream.h"
#include "core/parcel/parcel_layout.h"
#include "core/parcel/parcel_reader.h"
#include "credentials.h"
#include "failure_report.h"
#include "file_time.h"
#include "host_file.h"
#include "json_text.h"
#include "progress_meter.h"
#include "text_codec.h"

namespace zentrel::cli {
namespace {

// Two upper-case hex digits per byte, no separators: bytes 0A FF give "0AFF"; pair holds two
// digits and the terminator.
std::string hex_bytes(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    char pair[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

// Always "0x" and eight upper-case digits: 255 gives "0x000000FF"; ten characters and the
// terminator fill text.
std::string hex32(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

std::string display_text(const char16_t* text, std::size_t length) {
    return single_line(utf16_to_utf8(text, length));
}

// Prints a text of several lines under its object, each line as "  | line" (no line after
// a final line end).
void print_text_block(const std::u16string& text) {
    // Splits at CR, LF or CR LF, a CR LF pair counting as one break: "a\r\nb\n" prints "  | a" and
    // "  | b" and stops, since start then reaches the end; "a\n\nb" prints an empty middle line;
    // an empty text prints nothing.
    const std::string utf8 = utf16_to_utf8(text);
    std::size_t start = 0;
    while (start < utf8.size()) {
        std::size_t end = utf8.find_first_of("\r\n", start);
        if (end == std::string::npos) end = utf8.size();
        std::printf("  | %s\n", single_line(utf8.substr(start, end - start)).c_str());
        if (end == utf8.size()) break;
        start = end + ((utf8[end] == '\r' && end + 1 < utf8.size() && utf8[end + 1] == '\n') ? 2 : 1);
    }
}

const char* mode_name(std::uint32_t mode) {
    switch (mode) {
    case BLOCK_MODE_ECB: return "DES-ECB";
    case BLOCK_MODE_CBC: return "DES-CBC";
    case BLOCK_MODE_CFB: return "DES-CFB";
    case BLOCK_MODE_OFB: return "DES-OFB";
    // Any mode value outside the four known ones prints as "none".
    default: return "none";
    }
}

std::string flag_names(std::uint32_t flags) {
    static const struct {
        std::uint32_t mask;
        const char* name;
    } names[] = {
        {FLAG_NO_SUMMARY, "no-summary"},
        {FLAG_CASE_INSENSITIVE_PASSWORD, "case-insensitive"},
        {FLAG_SECOND_SUMMARY, "second-summary"},
        {FLAG_CHECK_PRIVILEGES, "check-privileges"},
        {FLAG_ASK_TARGET_DIRECTORY, "ask-target"},
        {FLAG_HEADER_COMMENT, "comment"},
    };
    // Each known bit that is set adds a blank and its name, so the text starts with a blank and
    // follows the hex value directly; unknown bits show only in the hex value.
    std::string text;
    for (const auto& entry : names) {
        if (flags & entry.mask) text += std::string(" ") + entry.name;
    }
    return text;
}

void print_header(const parcel_layout& layout, key_source source) {
    const parcel_header& header = layout.header;
    std::printf("title=%s\n", display_text(header.title.data(), header.title.size()).c_str());
    std::printf("flags=%s%s\n", hex32(header.flags).c_str(), flag_names(header.flags).c_str());
    std::printf("cipher=%s block-length=%" PRIu32 " parameters=%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32
                ",%" PRIu32 "\n",
                mode_name(header.block_mode()), header.block_length(), header.cipher_params[0],
                header.cipher_params[1], header.cipher_params[2], header.cipher_params[3], header.cipher_params[4]);
    if (source == key_source::password) {
        std::printf("key=password\n");
    } else {
        // Both identifiers are 16 bytes, printed as 32 hex digits each.
        std::printf("key=key-file key-file-id=%s record=%s\n", hex_bytes(header.key_file_id, 16).c_str(),
                    hex_bytes(header.key_id, 16).c_str());
    }
    if (layout.has_comment) {
        std::printf("header-comment characters=%zu\n", layout.comment.size());
        print_text_block(layout.comment);
    }
}

const char* picture_kind_name(picture_kind kind) {
    switch (kind) {
    case picture_kind::background_bitmap: return "bitmap-background";
    case picture_kind::metafile: return "metafile";
    case picture_kind::splash: return "splash";
    }
    // Reached only for a value outside the enum's three cases.
    return "picture";
}

std::string json_flag_names(std::uint32_t flags) {
    // Re-parses the blank-led text of flag_names: " a b" gives word "a" (from 1 to 2), then word
    // "b" (from 3 to the end), and the result ["a", "b"]; no set flags give "[]".
    std::string names = flag_names(flags);  // " a b c"
    std::string list;
    std::size_t start = 0;
    while (start < names.size()) {
        const std::size_t word = start + 1;
        std::size_t end = names.find(' ', word);
        if (end == std::string::npos) end = names.size();
        if (!list.empty()) list += ", ";
        list += json_string(names.substr(word, end - word));
        start = end;
    }
    return "[" + list + "]";
}

std::string header_json(const parcel_layout& layout, key_source source) {
    const parcel_header& header = layout.header;
    json_object object;
    object.add_text("title", header.title.data(), header.title.size());
    object.add("flags", header.flags);
    object.add("flag_names", json_flag_names(header.flags));
    object.add_text("cipher", mode_name(header.block_mode()));
    object.add("block_length", header.block_length());
    // add takes a ready JSON fragment (an array, a quoted string or null), add_text a text to be
    // quoted; the parameters become "[p0, p1, p2, p3, p4]".
    std::string parameters;
    for (std::uint32_t parameter : header.cipher_params) {
        parameters += (parameters.empty() ? "" : ", ") + std::to_string(parameter);
    }
    object.add("parameters", "[" + parameters + "]");
    if (source == key_source::password) {
        object.add_text("key", "password");
    } else {
        object.add_text("key", "key-file");
        object.add_text("key_file_id", hex_bytes(header.key_file_id, 16));
        object.add_text("key_record", hex_bytes(header.key_id, 16));
    }
    // The key is null when the parcel has no header comment.
    object.add("comment", layout.has_comment ? json_string(layout.comment) : "null");
    return object.text();
}

// How list shows what it reads: lines of text, or one JSON document.
enum class listing_form { none, text, json };

// Prints (for list) and counts every object the parser completes.
class listing_handler : public object_handler {
public:
    // For listing_form::none both flags are false, so the handler only keeps the totals.
    explicit listing_handler(listing_form form) : print_(form == listing_form::text), json_(form == listing_form::json) {}

    // The whole listing as one JSON document: the header, one object per parcel object, the
    // totals. Written only when the whole parcel has been read, so a script gets either
    // all of it or nothing and the failure.
    void print_json(const std::string& header) const {
        std::printf("{\"header\": %s,\n\"objects\": [", header.c_str());
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            // Every object after the first is preceded by a comma, each on its own line indented
            // by two blanks.
            std::printf("%s\n  %s", i == 0 ? "" : ",", objects_[i].text().c_str());
        }
        std::printf("\n],\n\"total\": {\"directories\": %" PRIu64 ", \"files\": %" PRIu64 ", \"bytes\": %" PRIu64
                    "}}\n",
                    directories_, files_, bytes_);
    }

    std::uint64_t files() const { return files_; }
    std::uint64_t bytes() const { return bytes_; }

    void print_summary() const {
        std::printf("total directories=%" PRIu64 " files=%" PRIu64 " bytes=%" PRIu64 "\n", directories_, files_,
                    bytes_);
    }

    // Becomes true once begin_uninstaller has run.
    bool uninstall_enabled() const override { return uninstall_seen_; }

    void directory(std::uint32_t attributes, const char16_t* path, std::size_t length) override {
        ++directories_;
        if (json_) {
            json_object& object = new_object("directory");
            object.add_text("path", path, length);
            object.add("attributes", attributes);
        }
        if (print_) {
            std::printf("directory attributes=%s path=%s\n", hex32(attributes).c_str(),
                        display_text(path, length).c_str());
        }
    }

    bool begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const char16_t* path,
                    std::size_t length) override {
        // Resets the flag an earlier uninstaller may have set, so this file counts in files_.
        uninstaller_ = false;
        begin_data_object(tag == TAG_FILE_REPLACE ? "file-replace" : "file", attributes, times, "path",
                          std::u16string(path, length));
        // Every file is accepted.
        return true;
    }

    void begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                           std::size_t length) override {
        uninstall_seen_ = true;
        uninstaller_ = true;
        begin_data_object("uninstall", attributes, times, "name", std::u16string(name, length));
    }

    // Kept as the compressed size; write_file_data then counts the bytes after deciphering, which
    // are discarded.
    void file_data_length(std::uint64_t length) override { compressed_ = length; }

    void write_file_data(const std::uint8_t*, std::size_t length) override { size_ += length; }

    void finish_file(bool) override {
        // The uninstaller's bytes are added to the byte total, but it is not counted as a file.
        if (!uninstaller_) ++files_;
        bytes_ += size_;
        if (json_) {
            json_object& object = new_object(kind_);
            object.add_text(name_label_, name_.data(), name_.size());
            object.add("attributes", attributes_);
            object.add("size", size_);
            object.add("compressed_size", compressed_);
            object.add_text("created", file_time_to_iso(times_.creation));
            object.add_text("accessed", file_time_to_iso(times_.last_access));
            object.add_text("written", file_time_to_iso(times_.last_write));
        }
        if (!print_) return;
        std::printf("%s attributes=%s size=%" PRIu64 " compressed=%s created=%s accessed=%s written=%s %s=%s\n",
                    kind_, hex32(attributes_).c_str(), size_, std::to_string(compressed_).c_str(),
                    file_time_to_iso(times_.creation).c_str(), file_time_to_iso(times_.last_access).c_str(),
                    file_time_to_iso(times_.last_write).c_str(), name_label_,
                    display_text(name_.data(), name_.size()).c_str());
    }

    void shortcut_field(unsigned index, const char16_t* text, std::size_t length) override {
        static const char* const labels[] = {"link", "target", "arguments", "description", "icon"};
        // Only indices 1 to 5 have labels; any other field is ignored.
        if (index < 1 || index > 5) return;
        if (json_) {
            // Field 1 starts a new shortcut and later fields are added to the last object; if no
            // object exists yet, a shortcut is started so back() is valid.
            if (index == 1 || objects_.empty()) new_object("shortcut");
            objects_.back().add_text(labels[index - 1], text, length);
        }
        if (print_) {
            // Field 1 opens the line with "shortcut"; later fields follow on lines indented by two
            // blanks.
            std::printf("%s%s=%s\n", index == 1 ? "shortcut " : "  ", labels[index - 1],
                        display_text(text, length).c_str());
        }
    }

    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override {
        static const char* const kinds[] = {"solid", "horizontal", "vertical"};
        if (json_) {
            json_object& object = new_object("colour-background");
            object.add("first", first);
            object.add("second", second);
            object.add("gradient", gradient);
            // Gradients 0 to 2 have a name; any other value gets null in JSON and no name in text.
            object.add("gradient_name", gradient < 3 ? json_string(std::string(kinds[gradient])) : "null");
        }
        if (!print_) return;
        std::printf("colour-background first=%s second=%s gradient=%" PRIu32 "%s%s\n", hex32(first).c_str(),
                    hex32(second).c_str(), gradient, gradient < 3 ? " " : "", gradient < 3 ? kinds[gradient] : "");
    }

    void begin_picture(const picture_object& picture) override {
        picture_ = picture;
        size_ = 0;
        // Picture sizes are kept apart from the file totals: nothing here or in finish_picture
        // touches bytes_.
        compressed_ = picture.data_length;
    }

    void write_picture_data(const std::uint8_t*, std::size_t length) override { size_ += length; }

    void finish_picture() override {
        if (json_) add_picture_json();
        if (!print_) return;
        const std::string sizes = "size=" + std::to_string(size_) + " compressed=" + std::to_string(compressed_);
        switch (picture_.kind) {
        // Each picture kind prints the fields that only it carries: a tile for the background
        // bitmap, a rectangle for the metafile, none for the splash.
        case picture_kind::background_bitmap:
            std::printf("bitmap-background tile=%" PRIu32 " %s\n", picture_.tile, sizes.c_str());
            break;
        case picture_kind::metafile:
            std::printf("metafile rectangle=%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32 " %s\n", picture_.left,
                        picture_.top, picture_.right, picture_.bottom, sizes.c_str());
            break;
        case picture_kind::splash:
            std::printf("splash %s\n", sizes.c_str());
            break;
        }
    }

    void comment(const char16_t* text, std::size_t length) override {
        if (json_) new_object("comment").add_text("text", text, length);
        if (!print_) return;
        std::printf("comment characters=%zu\n", length);
        print_text_block(std::u16string(text, length));
    }

private:
    // The reference points into objects_ and becomes invalid at the next emplace_back, so each
    // caller fills its object before creating another.
    json_object& new_object(const char* kind) {
        objects_.emplace_back();
        objects_.back().add_text("kind", kind);
        return objects_.back();
    }

    void add_picture_json() {
        json_object& object = new_object(picture_kind_name(picture_.kind));
        if (picture_.kind == picture_kind::background_bitmap) object.add("tile", picture_.tile);
        if (picture_.kind == picture_kind::metafile) {
            object.add("rectangle", "[" + std::to_string(picture_.left) + ", " + std::to_string(picture_.top) + ", " +
                                        std::to_string(picture_.right) + ", " + std::to_string(picture_.bottom) + "]");
        }
        object.add("size", size_);
        object.add("compressed_size", compressed_);
    }

    void begin_data_object(const char* kind, std::uint32_t attributes, const file_times& times, const char* label,
                           std::u16string name) {
        kind_ = kind;
        attributes_ = attributes;
        times_ = times;
        name_label_ = label;
        name_ = std::move(name);
        // Sizes are cleared so that a data object without data or a length does not inherit the
        // previous object's counts.
        size_ = 0;
        compressed_ = 0;
    }

    bool print_;
    bool json_;
    std::vector<json_object> objects_;
    bool uninstall_seen_ = false;
    // Set by begin_uninstaller and cleared by begin_file; finish_file reads it to leave the
    // uninstaller out of files_.
    bool uninstaller_ = false;  // the current data object is the uninstaller, not a file

    // Set by begin_data_object and printed by finish_file: the current data object's kind, name
    // label, name, attributes and times.
    const char* kind_ = "";
    const char* name_label_ = "";
    std::uint32_t attributes_ = 0;
    file_times times_{};
    std::u16string name_;
    // Bytes of the current file or picture as written; compressed_ is the length the parcel gave
    // for its data.
    std::uint64_t size_ = 0;
    std::uint64_t compressed_ = 0;
    picture_object picture_{};

    // Totals over the whole parcel, printed by print_summary or print_json and read by
    // test_summary.
    std::uint64_t directories_ = 0;
    std::uint64_t files_ = 0;
    std::uint64_t bytes_ = 0;
};

std::string test_summary(std::uint64_t files, std::uint64_t bytes, double seconds) {
    char time[32];
    // One decimal: 2.34 seconds gives "2.3 s"; a single file is written "file", any other count
    // "files".
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    return "OK: checked " + grouped_count(files) + (files == 1 ? " file, " : " files, ") + byte_amount(bytes) +
           " in " + time;
}

}  // namespace

int run_inspect(inspect_options& options) {
    // The password is checked before anything is read, like every other argument.
    option_keys keys(options.credentials);

    host_file_source parcel(options.parcel);
    // Progress for test only: list's own output goes to the terminal at the same time.
    progress_meter meter(stderr, !options.print_objects && progress_meter::wanted_on_stderr(options.quiet));
    metered_reading reading(meter);
    // With the meter hidden no observer is passed, so the reads report nothing.
    read_observer* observer = meter.shown() ? &reading : nullptr;
    // The first phase spans the whole parcel size, before open_parcel reads the layout.
    meter.start("digest", parcel.size());
    const opened_parcel opened = open_parcel(parcel, observer);
    const parcel_layout& layout = opened.layout;
    const key_source source = opened.source;
    const listing_form form =
        !options.print_objects ? listing_form::none : options.json ? listing_form::json : listing_form::text;
    // The header is printed and flushed before deciphering, so it appears even when the key or the
    // data later fail.
    if (form == listing_form::text) {
        print_header(layout, source);
        std::fflush(stdout);
    }

    // Declared in this order so the stream outlives nothing it feeds: it calls the parser, which
    // calls the handler, and they are destroyed in reverse.
    listing_handler handler(form);
    object_parser parser(handler);
    decryption_stream stream(parser);
    try {
        set_parcel_key(stream, layout.header, keys);
        // A negative data length gives the phase a total of 0.
        meter.start("objects", layout.data_length > 0 ? static_cast<std::uint64_t>(layout.data_length) : 0);
        decipher_parcel_data(parcel, layout, stream, observer);
    } catch (...) {
        // Flushes what was listed so far, so it is out before the failure report is written for
        // the rethrown exception.
        std::fflush(stdout);
        throw;
    }

    // Only reached after the whole parcel was deciphered, so JSON is printed complete or not at
    // all.
    if (form == listing_form::json) {
        handler.print_json(header_json(layout, source));
    } else if (form == listing_form::text) {
        handler.print_summary();
    } else {
        // For test the summary goes through the meter on stderr, and "OK" alone is printed to
        // stdout.
        meter.finish(test_summary(handler.files(), handler.bytes(), meter.elapsed_seconds()));
        std::printf("OK\n");
    }
    return EXIT_STATUS_OK;
}

}  // namespace zentrel::cli
