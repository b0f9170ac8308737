// `zentrel extract`: unpacks a parcel on Linux with the extractor's own reader and
// extraction rules, over a file system confined to the target directory
// (posix_file_system.h); directory IDs, Windows-only objects and comments as extract_host.h
// says.
//
// The target directory: -C DIR (made with its missing parents; it may hold files already,
// which the overwrite policy protects), else a new directory named after the parcel (its
// name without ".exe", or with ".files" added when it has no such ending) in the current
// directory, which must not exist or be empty. A target the run made is removed again when
// the run fails before anything was put in it.
#pragma once

#include <optional>
#include <string>

#include "credentials.h"

namespace zentrel::cli {

struct extract_options {
    std::string parcel;
    credential_options credentials;
    std::optional<std::string> directory;
    std::string overwrite = "ask";
    bool only_user = false;
    bool show_comments = false;
    bool quiet = false;  // no progress bar
};

// The default target directory for a parcel path: its file name without ".exe" (any case),
// else with ".files" added.
std::string default_target_for(const std::string& parcel);

// Exit status; failures are thrown for run_reported.
int run_extract(extract_options& options);

}  // namespace zentrel::cli
