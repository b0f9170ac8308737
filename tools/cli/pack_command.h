// `zentrel pack`: builds a parcel onto an extractor stub from a source directory and a
// manifest (manifest.h), with the header's options from the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "credentials.h"

namespace zentrel::cli {

struct pack_options {
    std::string stub;  // empty: the default extractor
    credential_options credentials;  // the password or key file
    unsigned key_record = 1;  // 1-based
    std::string mode = "cbc";
    std::string title;
    std::optional<std::string> comment_file;
    std::optional<std::string> manifest;
    std::string output;
    std::optional<std::string> source_dir;
    bool follow_links = false;  // also links that lead outside the source directory

    bool no_summary = false;
    bool case_insensitive = false;
    bool second_summary = false;
    bool check_privileges = false;
    bool ask_target = false;
    std::uint32_t extra_flags = 0;

    std::uint32_t block_length = 8;
    std::uint32_t param0 = 7;
    std::uint32_t param2 = 16;
    std::uint32_t param3 = 1;
    std::optional<unsigned> start_offset;
    bool deterministic = false;
    std::optional<std::string> key_id;  // 32 hexadecimal digits
    int level = 9;
    bool no_end = false;
    bool quiet = false;  // no progress
};

// The block mode number for a --mode value (ecb, cbc, cfb, ofb in any case, or 2..5), or
// nothing.
std::optional<std::uint32_t> block_mode_from_name(const std::string& name);

int run_pack(pack_options& options);

}  // namespace zentrel::cli
