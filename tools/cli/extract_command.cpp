/*
 * Runs the extract command in this order: parse the overwrite policy, take the key from the
 * options, check the parcel's digest and read its layout, print or report the header comment, then
 * build posix_file_system, extraction_rules, extract_filter, object_parser and decryption_stream,
 * each holding a reference to the one before, and push the deciphered parcel data into the stream.
 * Data flows the other way: stream, parser, filter, rules, files. If anything throws once the
 * target is prepared, the chain is torn down from the stream inward, and a target this run made is
 * removed if it is still empty. On success the counts go to stdout.
 */
#include "extract_command.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "core/base/errors.h"
#include "core/crypto/decryption_stream.h"
#include "core/crypto/key_source.h"
#include "core/extract/extraction_rules.h"
#include "core/objects/object_stream.h"
#include "core/parcel/parcel_layout.h"
#include "core/parcel/parcel_reader.h"
#include "credentials.h"
#include "extract_host.h"
#include "failure_report.h"
#include "host_file.h"
#include "posix_file_system.h"

namespace zentrel::cli {
namespace {

namespace fs = std::filesystem;

// Matches are exact and case-sensitive, so "Ask" or an empty string is a usage failure rather than
// a default.
overwrite_policy policy_of(const std::string& text) {
    if (text == "ask") return overwrite_policy::ask;
    if (text == "never") return overwrite_policy::never;
    if (text == "always") return overwrite_policy::always;
    throw usage_failure{"--overwrite takes ask, never or always"};
}

// The target directory, made when missing; made is set when this run made it.
std::string prepare_target(const extract_options& options, bool& made) {
    // The checks below depend on whether -C was given: a default target must be absent or an empty
    // directory, while a -C target may already hold files but must not be a non-directory.
    const std::string target = options.directory ? *options.directory : default_target_for(options.parcel);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    // symlink_status does not follow links, so a default target that is a symbolic link, even one
    // to an empty directory, is not a directory here and is refused.
    if (!options.directory && fs::exists(status) && !(fs::is_directory(status) && fs::is_empty(target, error))) {
        throw tool_failure{target + " exists and is not an empty directory: give -C DIR to extract into it"};
    }
    // This check follows links with fs::status, so -C may name a symbolic link to a directory.
    if (fs::exists(status) && options.directory && !fs::is_directory(fs::status(target, error))) {
        throw tool_failure{target + " exists and is not a directory"};
    }
    // create_directories returns true only when it made something, which is how the failure path
    // knows whether the target may be removed; an existing directory gives false without an error.
    made = fs::create_directories(target, error);
    if (error) throw tool_failure{target + ": cannot make the target directory: " + error.message()};
    return target;
}

// Errors are ignored: a directory that gained files or cannot be inspected stays where it is.
void remove_if_empty(const std::string& target) {
    std::error_code ignored;
    if (fs::is_empty(target, ignored)) fs::remove(target, ignored);
}

}  // namespace

// Example: "/tmp/Setup.EXE" gives "Setup", "data.bin" gives "data.bin.files", and a path ending in
// "/" has an empty file name and gives "parcel.files".
std::string default_target_for(const std::string& parcel) {
    std::string name = fs::path(parcel).filename().string();
    if (name.empty() || name == "." || name == "..") name = "parcel";
    // The size must be above 4, so a name that is exactly ".exe" keeps it and becomes ".exe.files"
    // instead of an empty name.
    if (name.size() > 4) {
        std::string ending = name.substr(name.size() - 4);
        for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ending == ".exe") return name.substr(0, name.size() - 4);
    }
    return name + ".files";
}

int run_extract(extract_options& options) {
    const overwrite_policy policy = policy_of(options.overwrite);
    // The password is checked before anything is read, like every other argument.
    option_keys keys(options.credentials);

    host_file_source parcel(options.parcel);
    progress_meter meter(stderr, progress_meter::wanted_on_stderr(options.quiet));
    metered_reading reading(meter);
    // Without a shown meter no observer is passed, so reading makes no progress callbacks.
    read_observer* observer = meter.shown() ? &reading : nullptr;
    meter.start("digest", parcel.size());
    // The digest is checked and unusable key kinds are refused here, before set_parcel_key asks
    // keys for anything.
    const opened_parcel opened = open_parcel(parcel, observer);
    const parcel_layout& layout = opened.layout;
    if (layout.has_comment) {
        if (options.show_comments) {
            meter.clear();
            print_comment_text(layout.comment.data(), layout.comment.size());
        } else {
            meter.say("skipped: header comment (" + std::to_string(layout.comment.size()) +
                      " characters; --show-comments prints it)");
        }
    }

    // Prompting is possible only when stdin is a terminal; otherwise the host treats ask as never.
    posix_extraction_host host(policy, ::isatty(STDIN_FILENO) == 1, meter);
    extraction_counts counts;
    // Declared before the rules: the rules' pending temporary file is removed through it.
    std::unique_ptr<posix_file_system> files;
    std::unique_ptr<extraction_rules> rules;
    std::unique_ptr<extract_filter> filter;
    std::unique_ptr<object_parser> parser;
    std::unique_ptr<decryption_stream> stream;
    bool made = false;
    std::string target;
    try {
        // A target this run made goes again when the key or the first block fails.
        target = prepare_target(options, made);
        files = std::make_unique<posix_file_system>(target);
        rules = std::make_unique<extraction_rules>(*files, host, counts);
        filter = std::make_unique<extract_filter>(*rules, meter, options.only_user, options.show_comments);
        parser = std::make_unique<object_parser>(*filter);
        stream = std::make_unique<decryption_stream>(*parser);
        set_parcel_key(*stream, layout.header, keys);
        // A data_length of zero or less is shown as 0 rather than being converted to a huge
        // unsigned total.
        meter.start("extracting", layout.data_length > 0 ? static_cast<std::uint64_t>(layout.data_length) : 0);
        decipher_parcel_data(parcel, layout, *stream, observer);
    } catch (...) {
        // stdout is flushed first, so comment text already printed comes out before the failure
        // line on stderr.
        std::fflush(stdout);
        // current_object is empty between objects, so "failed at" is printed only when an object
        // was in progress.
        if (filter && !filter->current_object().empty()) meter.say("zentrel: failed at " + filter->current_object());
        // The parts are reset in reverse order of construction, so each goes before the part it
        // refers to; the rules must go while files still exists.
        stream.reset();
        parser.reset();
        filter.reset();
        rules.reset();  // removes a half-written temporary file
        files.reset();
        if (made) remove_if_empty(target);
        throw;
    }
    meter.finish("extracted " + grouped_count(counts.files_decrypted) + " files in " +
                 clock_duration(meter.elapsed_seconds()));
    // filter is non-null here, because reaching this line means the try block built it.
    std::printf("extracted directories=%" PRIu32 " files=%" PRIu32 " skipped=%" PRIu64 " into %s\n",
                counts.directories_created, counts.files_decrypted, filter->skipped_objects(), target.c_str());
    return EXIT_STATUS_OK;
}

}  // namespace zentrel::cli
