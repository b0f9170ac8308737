// The source directory of `zentrel pack` as parcel objects: each directory and file below it
// becomes a directory or file object under "User|" (the target directory the user picks),
// with backslashes between the names: User|docs\a.txt. A directory comes right before its
// contents, and the entries of each directory are sorted by name (byte order), so the same
// tree always gives the same parcel.
//
// Attributes and times, from what Linux keeps:
//   directories  0x10 (directory)
//   files        0x01 (read-only) when the owner may not write the file, else 0x20 (archive);
//                hidden and system are never set, not even for names that begin with a dot
//   times        creation = last modification (Linux keeps no creation time), last access,
//                last write = last modification; as Windows file times
//
// Symbolic links are packed as what they lead to, under the link's own name: a file's
// contents and times, a directory's contents. Only links whose resolved target lies inside
// the source directory are followed, unless follow_links is set; a link to a directory that
// contains it (a loop) and a broken link are refused. Whatever a link leads to, a device,
// pipe or socket is never read: it is refused, as are names that are not UTF-8, that the
// extractor refuses (core/extract/target_names.h: trailing dots or blanks, device names,
// \ : * ? " < > | and control characters), and two names of one directory that Windows
// takes for the same name because they differ only in case. Case is compared as Windows
// compares it, through each UTF-16 unit's simple uppercase mapping (the C library's
// towupper in its UTF-8 locale; ASCII letters alone when that locale is missing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/objects/object_stream.h"
#include "input_file.h"

namespace zentrel::cli {

constexpr std::uint32_t attribute_read_only = 0x01;
constexpr std::uint32_t attribute_directory = 0x10;
constexpr std::uint32_t attribute_archive = 0x20;

struct source_entry {
    bool is_directory = false;
    std::filesystem::path host_path;  // as found below the source directory (through links)
    input_file content;               // a file's: the file the scan saw, to be read once
    std::u16string parcel_path;       // User|...
    std::uint32_t attributes = 0;
    file_times times{};
};

struct scan_settings {
    bool follow_links = false;         // follow links that lead outside the source directory too
    std::vector<file_identity> skip;   // files left out (the parcel being written)
};

// The host file's attributes and times as the parcel stores them (throws tool_failure when
// the file cannot be examined).
void describe_host_file(const std::filesystem::path& path, std::uint32_t& attributes, file_times& times);

// The key under which Windows compares a name: equal keys name the same file there.
std::u16string windows_case_key(const std::u16string& name);

// Every directory and file below root in parcel order. Throws tool_failure for what cannot
// be packed, naming its path.
std::vector<source_entry> scan_source_tree(const std::filesystem::path& root, const scan_settings& settings);

}  // namespace zentrel::cli
