#include "pack_command.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "credentials.h"
#include "extractor_location.h"
#include "failure_report.h"
#include "manifest.h"
#include "output_file.h"
#include "progress_meter.h"
#include "source_tree.h"
#include "spill_file.h"
#include "text_codec.h"
#include "tools/builder/deflate_pipeline.h"
#include "tools/builder/key_file_writer.h"
#include "tools/builder/parcel_writer.h"

namespace zentrel::cli {
namespace {

// The order in which the parcel holds its objects: what the user sees or accepts first
// (comments, then the screen), the uninstall record before anything is written (so that
// every file written after it is logged for removal), the files and directories, and the
// shortcuts last, when what they point to exists.
enum object_group { GROUP_COMMENT, GROUP_SCREEN, GROUP_UNINSTALL, GROUP_FILES, GROUP_SHORTCUTS, GROUP_COUNT };

object_group group_of(manifest_kind kind) {
    switch (kind) {
    case manifest_kind::comment: return GROUP_COMMENT;
    case manifest_kind::colour_background:
    case manifest_kind::bitmap_background:
    case manifest_kind::metafile:
    case manifest_kind::splash: return GROUP_SCREEN;
    case manifest_kind::uninstall: return GROUP_UNINSTALL;
    case manifest_kind::file:
    case manifest_kind::file_replace:
    case manifest_kind::directory: return GROUP_FILES;
    case manifest_kind::shortcut: return GROUP_SHORTCUTS;
    }
    return GROUP_FILES;
}

struct pack_counts {
    unsigned long directories = 0;
    unsigned long files = 0;
    unsigned long objects = 0;
};

std::u16string argument_text(const std::string& text, const char* what) {
    std::optional<std::u16string> wide = utf8_to_utf16(text);
    if (!wide) throw usage_failure{std::string(what) + " is not valid UTF-8"};
    return *wide;
}

void require_regular_file(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) throw tool_failure{"cannot use " + path.string() + ": " + error.message()};
    if (!std::filesystem::is_regular_file(status)) throw tool_failure{"cannot use " + path.string() + ": not a file"};
}

// A comment text file: UTF-8 (a leading byte order mark is dropped) or RTF. Plain text gets
// CR LF line ends, which the extractor's text controls need to break lines; RTF is kept as is.
std::u16string read_comment_file(const std::filesystem::path& path) {
    require_regular_file(path);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw tool_failure{"cannot read " + path.string() + ": " + std::strerror(errno)};
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw tool_failure{"cannot read " + path.string()};
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::optional<std::u16string> text = utf8_to_utf16(bytes);
    if (!text) throw tool_failure{"cannot use " + path.string() + ": the text is not valid UTF-8"};
    if (text->compare(0, 5, u"{\\rtf") == 0) return *text;
    std::u16string with_crlf;
    with_crlf.reserve(text->size());
    for (std::size_t i = 0; i < text->size(); ++i) {
        const char16_t unit = (*text)[i];
        if (unit == u'\n' && (i == 0 || (*text)[i - 1] != u'\r')) with_crlf.push_back(u'\r');
        with_crlf.push_back(unit);
    }
    return with_crlf;
}

std::optional<std::array<std::uint8_t, 16>> parse_key_id(const std::string& hex) {
    if (hex.size() != 32) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = hex[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | digit);
    }
    return bytes;
}

// A short password is found by trying them all long before the 56-bit key would be. Said
// once the parcel is written, so that a failure stays the only line of a failed pack.
void warn_about_short_password() {
    std::fprintf(stderr,
                 "warning: a password of fewer than %zu characters falls to a search quickly; use a long "
                 "passphrase or a key file (keygen)\n",
                 recommended_password_characters);
}

// The password as the key is derived from it; the argument is wiped.
std::u16string take_password(pack_options& options) {
    std::u16string password = prepare_password(*options.credentials.password);
    wipe_string(*options.credentials.password);
    if (password.size() > max_password_units) {
        wipe_string(password);
        throw usage_failure{std::string(), MSG_PASSWORD_TOO_LONG};
    }
    return password;
}

parcel_key make_key_file_key(const pack_options& options) {
    key_file file;
    message_id result;
    try {
        result = read_key_file(*options.credentials.key_file, file);
    } catch (const std::runtime_error& error) {
        throw tool_failure{error.what()};
    }
    if (result != MSG_NONE) fail(result);
    if (options.key_record < 1 || options.key_record > file.records.size()) {
        throw usage_failure{"--key-record " + std::to_string(options.key_record) + ": the key file holds " +
                            std::to_string(file.records.size()) + " record(s)"};
    }
    const key_file_record& record = file.records[options.key_record - 1];
    return key_record_key(file.file_id, record.id, record.data);
}

// The arguments that make the key, checked before anything is read.
struct key_arguments {
    std::optional<std::u16string> password;
    std::optional<std::array<std::uint8_t, 16>> key_id;
    bool short_password = false;

    ~key_arguments() {
        if (password) wipe_string(*password);
    }
};

void take_key_arguments(pack_options& options, key_arguments& arguments) {
    if (options.credentials.password) {
        arguments.password = take_password(options);
        arguments.short_password = character_count(*arguments.password) < recommended_password_characters;
    }
    if (options.key_id) {
        arguments.key_id = parse_key_id(*options.key_id);
        if (!arguments.key_id) throw usage_failure{"--key-id takes 32 hexadecimal digits"};
    }
}

parcel_key make_key(const pack_options& options, const key_arguments& arguments) {
    parcel_key key = arguments.password ? password_key(*arguments.password, options.case_insensitive)
                                        : make_key_file_key(options);
    if (arguments.key_id) key.key_id = *arguments.key_id;
    return key;
}

std::filesystem::path choose_stub(const pack_options& options) {
    if (!options.stub.empty()) return options.stub;
    return find_extractor();
}

parcel_options make_parcel_options(const pack_options& options, std::uint32_t mode) {
    parcel_options parcel;
    parcel.flags = options.extra_flags;
    if (options.no_summary) parcel.flags |= FLAG_NO_SUMMARY;
    if (options.case_insensitive) parcel.flags |= FLAG_CASE_INSENSITIVE_PASSWORD;
    if (options.second_summary) parcel.flags |= FLAG_SECOND_SUMMARY;
    if (options.check_privileges) parcel.flags |= FLAG_CHECK_PRIVILEGES;
    if (options.ask_target) parcel.flags |= FLAG_ASK_TARGET_DIRECTORY;
    parcel.cipher_params = {{options.param0, options.block_length, options.param2, options.param3, mode}};
    parcel.title = argument_text(options.title, "--title");
    if (options.comment_file) parcel.header_comment = read_comment_file(*options.comment_file);
    parcel.compression_level = options.level;
    if (options.deterministic) parcel.set_deterministic(static_cast<std::uint8_t>(options.start_offset.value_or(1)));
    if (options.start_offset) parcel.framing.start_offset = static_cast<std::uint8_t>(*options.start_offset);
    return parcel;
}

// A manifest entry with what its host file looked like before anything was read: reading
// a file (the stub, a comment that is also packed as a file) can change its access time.
struct prepared_entry {
    const manifest_entry* entry;
    std::uint32_t attributes = 0;
    file_times times{};
};

std::vector<prepared_entry> prepare_manifest(const std::vector<manifest_entry>& manifest) {
    std::vector<prepared_entry> prepared;
    for (const manifest_entry& entry : manifest) {
        prepared_entry item{&entry};
        if (entry.kind == manifest_kind::file || entry.kind == manifest_kind::file_replace ||
            entry.kind == manifest_kind::uninstall) {
            require_regular_file(entry.source);
            describe_host_file(entry.source, item.attributes, item.times);
            if (entry.attributes) item.attributes = *entry.attributes;
        }
        prepared.push_back(item);
    }
    return prepared;
}

// One object of the parcel: an entry of the source tree or one of the manifest.
struct planned_object {
    const source_entry* tree = nullptr;
    const prepared_entry* manifest = nullptr;
};

// Every object in stream order (see object_group).
std::vector<planned_object> plan_objects(const std::vector<prepared_entry>& manifest,
                                         const std::vector<source_entry>& tree) {
    std::vector<planned_object> plan;
    for (int group = 0; group < GROUP_COUNT; ++group) {
        if (group == GROUP_FILES) {
            for (const source_entry& entry : tree) plan.push_back({&entry, nullptr});
        }
        for (const prepared_entry& entry : manifest) {
            if (group_of(entry.entry->kind) == group) plan.push_back({nullptr, &entry});
        }
    }
    return plan;
}

// A file the user named (the stub, a manifest's file or picture): links are followed, and
// the file is checked to be a plain file through the handle it is read with.
content_reader named_file_content(const std::filesystem::path& path) {
    return input_file_content(input_file{path, path, true, std::nullopt});
}

// The data an object carries, or nothing. A comment is not among them: its text is read
// when it is written.
std::optional<content_reader> data_of(const planned_object& object) {
    if (object.tree) {
        if (object.tree->is_directory) return std::nullopt;
        return input_file_content(object.tree->content);
    }
    const manifest_entry& entry = *object.manifest->entry;
    switch (entry.kind) {
    case manifest_kind::file:
    case manifest_kind::file_replace:
    case manifest_kind::uninstall:
    case manifest_kind::bitmap_background:
    case manifest_kind::metafile:
    case manifest_kind::splash:
        return named_file_content(entry.source);
    default:
        return std::nullopt;
    }
}

// The data of every object that carries some, in stream order: what the pipeline deflates.
std::vector<content_reader> contents_of(const std::vector<planned_object>& plan) {
    std::vector<content_reader> contents;
    for (const planned_object& object : plan) {
        std::optional<content_reader> data = data_of(object);
        if (data) contents.push_back(std::move(*data));
    }
    return contents;
}

// The bytes the pipeline will read, for the progress bar: the sizes the files have now.
std::uint64_t content_total(const std::vector<planned_object>& plan) {
    std::uint64_t total = 0;
    for (const planned_object& object : plan) {
        if (!data_of(object)) continue;
        const std::filesystem::path& path = object.tree ? object.tree->host_path : object.manifest->entry->source;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error) total += size;
    }
    return total;
}

// Each content counts what it reads on the meter (from the pipeline's workers).
std::vector<content_reader> counted_contents(std::vector<content_reader> contents, progress_meter& meter) {
    if (!meter.shown()) return contents;
    for (content_reader& content : contents) {
        content = [inner = std::move(content), &meter](const content_piece& piece) {
            inner([&](const std::uint8_t* data, std::size_t length) {
                piece(data, length);
                meter.advance(length);
            });
        };
    }
    return contents;
}

std::string pack_summary(const pack_counts& counts, std::uint64_t bytes, double seconds) {
    char time[32];
    std::snprintf(time, sizeof time, "%.1f s", seconds);
    return "packed " + grouped_count(counts.files) + (counts.files == 1 ? " file, " : " files, ") +
           byte_amount(bytes) + " in " + time;
}

// Each object below that carries data takes its block from the pipeline, in the order of
// contents_of.
void write_manifest_entry(object_stream_writer& objects, const prepared_entry& prepared, deflate_pipeline& data,
                          pack_counts& counts) {
    const manifest_entry& entry = *prepared.entry;
    switch (entry.kind) {
    case manifest_kind::file:
    case manifest_kind::file_replace:
        objects.file(entry.kind == manifest_kind::file_replace ? TAG_FILE_REPLACE : TAG_FILE_ASK, prepared.attributes,
                     prepared.times, entry.target, data.next());
        ++counts.files;
        break;
    case manifest_kind::directory:
        objects.directory(entry.attributes.value_or(attribute_directory), entry.target);
        ++counts.directories;
        break;
    case manifest_kind::shortcut:
        objects.shortcut({entry.strings[0], entry.strings[1], entry.strings[2], entry.strings[3], entry.strings[4]});
        break;
    case manifest_kind::comment:
        objects.comment(read_comment_file(entry.source));
        break;
    case manifest_kind::colour_background:
        objects.colour_background(static_cast<std::uint32_t>(entry.numbers[0]),
                                  static_cast<std::uint32_t>(entry.numbers[1]),
                                  static_cast<std::uint32_t>(entry.numbers[2]));
        break;
    case manifest_kind::bitmap_background:
        objects.bitmap_background(static_cast<std::uint32_t>(entry.numbers[0]), 0, data.next());
        break;
    case manifest_kind::metafile:
        objects.metafile(static_cast<std::int32_t>(entry.numbers[0]), static_cast<std::int32_t>(entry.numbers[1]),
                         static_cast<std::int32_t>(entry.numbers[2]), static_cast<std::int32_t>(entry.numbers[3]), 0,
                         data.next());
        break;
    case manifest_kind::splash:
        objects.splash(0, data.next());
        break;
    case manifest_kind::uninstall:
        objects.uninstall(prepared.attributes, prepared.times, entry.target, data.next());
        break;
    }
    ++counts.objects;
}

void write_tree_entry(object_stream_writer& objects, const source_entry& entry, deflate_pipeline& data,
                      pack_counts& counts) {
    if (entry.is_directory) {
        objects.directory(entry.attributes, entry.parcel_path);
        ++counts.directories;
    } else {
        objects.file(TAG_FILE_ASK, entry.attributes, entry.times, entry.parcel_path, data.next());
        ++counts.files;
    }
    ++counts.objects;
}

void write_objects(object_stream_writer& objects, const std::vector<planned_object>& plan, deflate_pipeline& data,
                   bool end_tag, pack_counts& counts) {
    for (const planned_object& object : plan) {
        if (object.tree) {
            write_tree_entry(objects, *object.tree, data, counts);
        } else {
            write_manifest_entry(objects, *object.manifest, data, counts);
        }
    }
    if (end_tag) {
        objects.end();
        ++counts.objects;
    }
}

// Compressed data that waits for its turn keeps up to this much in memory per file, the rest
// in a temporary file; one file per core is being compressed, and two more may wait.
constexpr std::size_t waiting_data_in_memory = 4u << 20;

pipeline_settings pipeline_settings_beside(const pack_options& options) {
    pipeline_settings settings;
    settings.compression_level = options.level;
    settings.memory_limit = waiting_data_in_memory;
    settings.make_spill_file = spill_files_beside(options.output);
    return settings;
}

// The files already at the output's name: never packed into the parcel that replaces them.
std::vector<file_identity> existing_outputs(const std::filesystem::path& output) {
    std::vector<file_identity> found;
    struct stat status;
    if (::lstat(output.c_str(), &status) == 0) {
        found.push_back({static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)});
    }
    if (::stat(output.c_str(), &status) == 0) {
        found.push_back({static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)});
    }
    return found;
}

}  // namespace

std::optional<std::uint32_t> block_mode_from_name(const std::string& given) {
    std::string name = given;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        std::uint32_t mode;
    } modes[] = {
        {"ecb", BLOCK_MODE_ECB}, {"cbc", BLOCK_MODE_CBC}, {"cfb", BLOCK_MODE_CFB}, {"ofb", BLOCK_MODE_OFB},
        {"2", BLOCK_MODE_ECB},   {"3", BLOCK_MODE_CBC},   {"4", BLOCK_MODE_CFB},   {"5", BLOCK_MODE_OFB},
    };
    for (const auto& entry : modes) {
        if (name == entry.name) return entry.mode;
    }
    return std::nullopt;
}

int run_pack(pack_options& options) {
    const std::optional<std::uint32_t> mode = block_mode_from_name(options.mode);
    if (!mode) throw usage_failure{"--mode is one of ecb, cbc, cfb, ofb"};
    if (!options.source_dir && !options.manifest) throw usage_failure{"nothing to pack: give SOURCE_DIR or --manifest"};
    key_arguments key_arguments;
    take_key_arguments(options, key_arguments);
    const std::filesystem::path stub = choose_stub(options);
    require_regular_file(stub);

    const std::vector<manifest_entry> manifest =
        options.manifest ? read_manifest(*options.manifest) : std::vector<manifest_entry>();
    scan_settings scan;
    scan.follow_links = options.follow_links;
    scan.skip = existing_outputs(options.output);
    output_file output(options.output, {true, default_file_mode(), false});
    scan.skip.push_back(output.identity());
    const std::vector<prepared_entry> prepared = prepare_manifest(manifest);
    const std::vector<source_entry> tree =
        options.source_dir ? scan_source_tree(*options.source_dir, scan) : std::vector<source_entry>();
    // Only now are files read (the header comment, the key file, then the stub and contents):
    // every time stored above was taken before any of them was read.
    const parcel_options parcel_settings = make_parcel_options(options, *mode);
    const parcel_key key = make_key(options, key_arguments);

    pack_counts counts;
    std::uint64_t size;
    progress_meter meter(stderr, progress_meter::wanted_on_stderr(options.quiet));
    std::uint64_t content_bytes = 0;
    {
        parcel_writer parcel(output, named_file_content(stub), key, parcel_settings);
        object_stream_writer objects(parcel.plaintext(), options.level);
        // The data are read and deflated on every core from here on, each file once and ahead
        // of its turn; they enter the stream, the encryption and the digest in order, here.
        const std::vector<planned_object> plan = plan_objects(prepared, tree);
        content_bytes = content_total(plan);
        meter.start("packing", content_bytes);
        deflate_pipeline data(counted_contents(contents_of(plan), meter), pipeline_settings_beside(options));
        write_objects(objects, plan, data, !options.no_end, counts);
        parcel.finish();
        size = parcel.bytes_written();
    }
    output.commit();
    meter.finish(pack_summary(counts, content_bytes, meter.elapsed_seconds()));
    if (key_arguments.short_password) warn_about_short_password();
    std::printf("wrote %s: %lu directories, %lu files, %lu objects, %llu bytes\n", options.output.c_str(),
                counts.directories, counts.files, counts.objects, static_cast<unsigned long long>(size));
    return EXIT_STATUS_OK;
}

}  // namespace zentrel::cli
