// Damaged parcels through the whole portable path, as the extractor reads them: digest,
// layout, key, deciphering, object parser and extraction rules over an in-memory file
// system. Every truncation of a sample parcel and thousands of single-byte changes (with the
// digest made anew, so that the damage reaches the parser) must end in a reported failure or
// a finished run: never a crash, never a temporary file left behind, and nothing outside the
// directories the IDs stand for but what the format itself allows: a path whose ID the
// damage garbled is a relative path (the object stream protects its data blocks with zlib's
// checksum, not its names), which lands in the current directory, never above it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/base/memory_source.h"
#include "core/crypto/md5_digest.h"
#include "core/extract/extraction_rules.h"
#include "core/extract/memory_file_system.h"
#include "core/objects/object_stream.h"
#include "core/parcel/parcel_reader.h"
#include "tools/builder/parcel_writer.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

const std::u16string roots[] = {u"C:\\target\\", u"C:\\windows\\", u"C:\\desktop\\"};

// IDs lead into the three roots; every question has a fixed answer; nothing is shown.
class quiet_host : public extraction_host {
public:
    bool cancel_requested() override { return false; }
    void prepare_target_directory() override {}
    void expand_ids(id_table table, char16_t* path) override {
        const std::u16string text(path);
        const auto replace = [&](const std::u16string& id, const std::u16string& base) {
            if (text.size() < id.size()) return false;
            for (std::size_t i = 0; i < id.size(); ++i) {
                const char16_t a = text[i] >= u'A' && text[i] <= u'Z' ? static_cast<char16_t>(text[i] + 32) : text[i];
                const char16_t b = id[i] >= u'A' && id[i] <= u'Z' ? static_cast<char16_t>(id[i] + 32) : id[i];
                if (a != b) return false;
            }
            const std::u16string expanded = base + text.substr(id.size());
            if (expanded.size() >= path_buffer_units) throw sys_error{206};
            std::memcpy(path, expanded.c_str(), (expanded.size() + 1) * sizeof(char16_t));
            return true;
        };
        if (table == id_table::system) {
            replace(u"User|", roots[0]) || replace(u"Windows|", roots[1]);
        } else {
            replace(u"Desktop|", roots[2]);
        }
    }
    void show_file_name(const std::u16string&) override {}
    overwrite_answer ask_overwrite(const std::u16string&) override { return overwrite_answer::replace; }
    void create_shortcut(const shortcut_fields&) override {}
    void colour_background(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void begin_picture(const picture_object&) override {}
    void write_picture_data(const std::uint8_t*, std::size_t) override {}
    void finish_picture() override {}
    void show_comment(const char16_t*, std::size_t) override {}
    void run_uninstaller_registration(const std::u16string&) override {}
    void register_uninstall(const std::u16string&, const std::u16string&, const std::u16string&) override {}
};

class password_keys : public key_provider {
public:
    void password(std::u16string& text) override { text = u"damage"; }
    std::unique_ptr<byte_source> next_key_file() override { throw sys_error{2}; }
    void key_file_refused(message_id reason) override { fail(reason); }
};

bytes text_bytes(std::size_t length, char seed) {
    bytes out(length);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(seed + (i * 7) % 23);
    return out;
}

// A parcel with every kind of object the rules carry out, one file across a chunk boundary.
bytes sample_parcel() {
    parcel_options options;
    options.title = u"Damage";
    options.header_comment = u"Read me first";
    options.set_deterministic();
    return build_parcel(bytes(64, 0x4D), password_key(u"damage", false), options, [](object_stream_writer& objects) {
        objects.comment(u"a comment");
        objects.uninstall(0x20, file_times{1, 2, 3}, u"Damage App", memory_content(text_bytes(300, 'u')));
        objects.directory(0x10, u"User|docs");
        objects.file(TAG_FILE_ASK, 0x20, file_times{4, 5, 6}, u"User|docs\\small.txt", memory_content(text_bytes(90, 'a')));
        objects.file(TAG_FILE_REPLACE, 0x21, file_times{7, 8, 9}, u"User|big.bin", memory_content(text_bytes(20000, 'b')));
        objects.shortcut({u"Desktop|Tools\\Damage", u"User|big.bin", u"/x", u"desc", u""});
        objects.colour_background(1, 2, 0);
        objects.end();
    });
}

struct outcome {
    bool failed = false;
    std::map<std::u16string, bytes> files;  // every path held afterwards, with its content
};

std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

outcome extract(const bytes& parcel) {
    outcome result;
    memory_file_system files;
    for (const std::u16string& root : roots) files.add_directory(root.substr(0, root.size() - 1));
    quiet_host host;
    extraction_counts counts;
    try {
        memory_source source(parcel);
        verify_parcel_digest(source, nullptr);
        const parcel_layout layout = read_parcel_layout(source, false);
        extraction_rules rules(files, host, counts);
        object_parser parser(rules);
        decryption_stream stream(parser);
        password_keys keys;
        set_parcel_key(stream, layout.header, keys);
        decipher_parcel_data(source, layout, stream, nullptr);
        rules.complete_uninstall_registration();
    } catch (const fatal_failure&) {
        result.failed = true;
    } catch (const sys_error&) {
        result.failed = true;
    }
    for (const std::u16string& path : files.paths()) {
        result.files[path] = files.lookup(path)->content;
    }
    return result;
}

void reseal(bytes& parcel) {
    md5_digest(parcel.data(), static_cast<std::uint32_t>(parcel.size() - 16), parcel.data() + parcel.size() - 16);
}

// A relative path without a step up: it stays below the current directory.
bool is_plain_relative(const std::u16string& path) {
    if (path.empty() || path[0] == u'\\' || path[0] == u'/' || path.find(u':') != std::u16string::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string::npos) end = path.size();
        if (path.compare(start, end - start, u"..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Every path lies in a root or below the current directory, and no temporary file is left.
void expect_contained(const outcome& result, const std::string& what) {
    for (const auto& [path, content] : result.files) {
        bool inside = is_plain_relative(path);
        for (const std::u16string& root : roots) {
            if (path + u"\\" == root || path.compare(0, root.size(), root) == 0) inside = true;
        }
        EXPECT_TRUE(inside) << what << ": " << narrow(path);
        EXPECT_EQ(path.find(u"~ZT"), std::u16string::npos) << what << ": " << narrow(path);
    }
}

TEST(damaged_parcels, end_in_a_failure_or_a_contained_result) {
    const bytes parcel = sample_parcel();
    const outcome sound = extract(parcel);
    ASSERT_FALSE(sound.failed);
    ASSERT_EQ(sound.files.count(u"C:\\target\\big.bin"), 1u);

    // Every truncation (the digest then no longer fits, nor does the trailer).
    for (std::size_t length = 0; length < parcel.size(); ++length) {
        const outcome result = extract(bytes(parcel.begin(), parcel.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_TRUE(result.failed) << "truncated to " << length;
        expect_contained(result, "truncated to " + std::to_string(length));
    }
    // Single-byte changes everywhere, the digest made anew. A change in a file's data fails
    // zlib's checksum; one in the header or the stream's framing may fail or pass; one in a
    // name may pass with another name, never with one outside.
    std::uint32_t random = 2463534242u;
    for (int round = 0; round < 3000; ++round) {
        random ^= random << 13;
        random ^= random >> 17;
        random ^= random << 5;
        bytes damaged = parcel;
        const std::size_t at = random % (parcel.size() - 16);
        damaged[at] ^= static_cast<std::uint8_t>(1u << (random >> 29));
        reseal(damaged);
        const outcome result = extract(damaged);
        const std::string what = "byte " + std::to_string(at) + " changed";
        expect_contained(result, what);
        // A data file that arrives complete under its name is the sound one (zlib's check).
        for (const char16_t* data_file : {u"C:\\target\\big.bin", u"C:\\target\\docs\\small.txt",
                                          u"C:\\windows\\ztuns.exe"}) {
            const auto found = result.files.find(data_file);
            if (!result.failed && found != result.files.end()) {
                EXPECT_EQ(found->second, sound.files.at(data_file)) << what << ": " << narrow(data_file);
            }
        }
    }
}

}  // namespace
}  // namespace zentrel
