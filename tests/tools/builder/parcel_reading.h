// Reads a parcel back the way the extractor does, with the core alone: digest check, layout,
// decryption stream and object parser with a handler that records every object.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/crypto/md5_digest.h"
#include "core/base/memory_source.h"
#include "core/parcel/parcel_layout.h"
#include "core/crypto/decryption_stream.h"
#include "core/objects/object_stream.h"

namespace zentrel {
namespace testing_support {

using bytes = std::vector<std::uint8_t>;

enum class object_kind { directory, file, uninstall, shortcut, comment, colour_background, picture };

// One object as the parser delivered it; fields that do not belong to the kind stay zero.
struct recorded_object {
    // The fields shown are assigned only for the kinds that use them; the rest keep these
    // defaults.
    object_kind kind = object_kind::directory;
    std::uint32_t tag = 0;  // file objects: TAG_FILE_ASK or TAG_FILE_REPLACE
    std::uint32_t attributes = 0;
    file_times times{};
    std::vector<std::u16string> strings;  // path, name, the five shortcut fields, comment text
    bytes data;                            // file, uninstaller and picture contents
    std::uint32_t colours[3] = {};         // first, second, gradient
    picture_object picture{};
};

// Names a kind for test traces. A value outside the enum gives "?".
inline const char* kind_name(object_kind kind) {
    switch (kind) {
    case object_kind::directory: return "directory";
    case object_kind::file: return "file";
    case object_kind::uninstall: return "uninstall";
    case object_kind::shortcut: return "shortcut";
    case object_kind::comment: return "comment";
    case object_kind::colour_background: return "colour background";
    case object_kind::picture: return "picture";
    }
    return "?";
}

// Turns each parser callback into a recorded_object appended to objects. Later data callbacks
// extend the last one.
class recording_handler : public object_handler {
public:
    std::vector<recorded_object> objects;
    // Counts started objects whose tag needs_target_directory reports as needing one.
    int target_directory_asks = 0;
    int finished_unwritten = 0;

    void object_started(std::uint32_t tag) override {
        if (needs_target_directory(tag)) ++target_directory_asks;
    }
    // Reports false until an uninstaller object has been finished, and true after that.
    bool uninstall_enabled() const override { return uninstall_done_; }

    void directory(std::uint32_t attributes, const char16_t* path, std::size_t length) override {
        recorded_object object;
        object.kind = object_kind::directory;
        object.attributes = attributes;
        object.strings.emplace_back(path, length);
        objects.push_back(object);
    }

    // Accepts every file by returning true, and marks that no uninstaller is in progress.
    bool begin_file(std::uint32_t tag, std::uint32_t attributes, const file_times& times, const char16_t* path,
                    std::size_t length) override {
        recorded_object object;
        object.kind = object_kind::file;
        object.tag = tag;
        object.attributes = attributes;
        object.times = times;
        object.strings.emplace_back(path, length);
        objects.push_back(object);
        in_uninstaller_ = false;
        return true;
    }

    void begin_uninstaller(std::uint32_t attributes, const file_times& times, const char16_t* name,
                           std::size_t length) override {
        recorded_object object;
        object.kind = object_kind::uninstall;
        object.attributes = attributes;
        object.times = times;
        object.strings.emplace_back(name, length);
        objects.push_back(object);
        in_uninstaller_ = true;
    }

    // Appends to the most recent object. Pieces above 16384 bytes fail the check.
    void write_file_data(const std::uint8_t* data, std::size_t length) override {
        EXPECT_LE(length, 16384u);
        objects.back().data.insert(objects.back().data.end(), data, data + length);
    }

    // Finishing an uninstaller turns uninstall_enabled on for the rest of the parse.
    void finish_file(bool written) override {
        if (!written) ++finished_unwritten;
        if (in_uninstaller_) uninstall_done_ = true;
        in_uninstaller_ = false;
    }

    // Index 1 opens a new shortcut object. The check requires the indices to arrive 1, 2, 3 and so
    // on, so strings[i] holds field i+1.
    void shortcut_field(unsigned index, const char16_t* text, std::size_t length) override {
        if (index == 1) {
            recorded_object object;
            object.kind = object_kind::shortcut;
            objects.push_back(object);
        }
        EXPECT_EQ(objects.back().strings.size() + 1, index);
        objects.back().strings.emplace_back(text, length);
    }

    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override {
        recorded_object object;
        object.kind = object_kind::colour_background;
        object.colours[0] = first;
        object.colours[1] = second;
        object.colours[2] = gradient;
        objects.push_back(object);
    }

    void begin_picture(const picture_object& picture) override {
        recorded_object object;
        object.kind = object_kind::picture;
        object.picture = picture;
        objects.push_back(object);
    }
    void write_picture_data(const std::uint8_t* data, std::size_t length) override {
        objects.back().data.insert(objects.back().data.end(), data, data + length);
    }
    // Picture data is already stored by write_picture_data, so nothing is left to record.
    void finish_picture() override {}

    void comment(const char16_t* text, std::size_t length) override {
        recorded_object object;
        object.kind = object_kind::comment;
        object.strings.emplace_back(text, length);
        objects.push_back(object);
    }

private:
    bool uninstall_done_ = false;
    bool in_uninstaller_ = false;
};

struct read_parcel_result {
    parcel_layout layout;
    std::vector<recorded_object> objects;
    int target_directory_asks = 0;
};

// True when the last 16 bytes are the MD5 of everything in front of them.
inline bool digest_matches(const bytes& parcel) {
    if (parcel.size() < digest_size) return false;
    std::uint8_t digest[digest_size];
    md5_digest(parcel.data(), static_cast<std::uint32_t>(parcel.size() - digest_size), digest);
    return std::memcmp(digest, parcel.data() + parcel.size() - digest_size, digest_size) == 0;
}

// Reads the parcel with the key material (7 bytes used), pushing the encrypted data in pieces
// of chunk bytes. Throws what the core throws (fatal_failure, sys_error).
inline read_parcel_result read_parcel(const bytes& parcel, const std::uint8_t* material, std::size_t chunk = 16384) {
    read_parcel_result result;
    memory_source source(parcel);
    result.layout = read_parcel_layout(source, false);

    recording_handler handler;
    object_parser parser(handler);
    decryption_stream stream(parser);
    stream.set_key(material);
    stream.begin(result.layout.header.key_id, result.layout.header.block_length(), result.layout.header.block_mode());
    const std::size_t start = static_cast<std::size_t>(result.layout.data_start);
    const std::size_t length = static_cast<std::size_t>(result.layout.data_length);
    // Pieces start at data_start and are chunk bytes each, with a shorter last piece. For example,
    // 40000 bytes in chunks of 16384 go as 16384, 16384 and 7232.
    for (std::size_t offset = 0; offset < length; offset += chunk) {
        const std::size_t piece = std::min(chunk, length - offset);
        stream.push(parcel.data() + start + offset, static_cast<std::uint32_t>(piece));
    }
    stream.finish();
    // The decryption stream is expected to have wiped its key material once finish() returns.
    EXPECT_TRUE(stream.secrets_cleared());
    result.objects = handler.objects;
    result.target_directory_asks = handler.target_directory_asks;
    return result;
}

// Compares two object lists field by field, naming the object and field that differ.
inline void expect_same_objects(const std::vector<recorded_object>& expected,
                                const std::vector<recorded_object>& actual) {
    // Stops the comparison if the counts differ, so the loop never indexes past the shorter list.
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const recorded_object& e = expected[i];
        const recorded_object& a = actual[i];
        SCOPED_TRACE("object " + std::to_string(i) + " (" + kind_name(e.kind) + ")");
        EXPECT_EQ(e.kind, a.kind);
        EXPECT_EQ(e.tag, a.tag);
        EXPECT_EQ(e.attributes, a.attributes);
        EXPECT_EQ(e.times.creation, a.times.creation);
        EXPECT_EQ(e.times.last_access, a.times.last_access);
        EXPECT_EQ(e.times.last_write, a.times.last_write);
        EXPECT_TRUE(e.strings == a.strings) << "strings differ";
        EXPECT_EQ(e.data.size(), a.data.size());
        EXPECT_TRUE(e.data == a.data) << "data differ";
        for (int c = 0; c < 3; ++c) EXPECT_EQ(e.colours[c], a.colours[c]);
        // Picture geometry is compared only for pictures. Every other field is compared for all
        // kinds, relying on unused fields staying at their defaults.
        if (e.kind == object_kind::picture) {
            EXPECT_EQ(e.picture.kind, a.picture.kind);
            EXPECT_EQ(e.picture.tile, a.picture.tile);
            EXPECT_EQ(e.picture.left, a.picture.left);
            EXPECT_EQ(e.picture.top, a.picture.top);
            EXPECT_EQ(e.picture.right, a.picture.right);
            EXPECT_EQ(e.picture.bottom, a.picture.bottom);
        }
    }
}

}  // namespace testing_support
}  // namespace zentrel
