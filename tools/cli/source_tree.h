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
// Symbolic links to files are followed (the file's contents and times are packed). Anything
// else that is not a plain file or directory (a link to a directory, a broken link, a device,
// a pipe) is refused, as are names that are not UTF-8 or that hold a character Windows does
// not allow in a name (\ : * ? " < > | and control characters): the extractor could not
// create them, or they would change meaning (a backslash separates directories there).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/objects/object_stream.h"

namespace zentrel::cli {

constexpr std::uint32_t attribute_read_only = 0x01;
constexpr std::uint32_t attribute_directory = 0x10;
constexpr std::uint32_t attribute_archive = 0x20;

struct source_entry {
    bool is_directory = false;
    std::filesystem::path host_path;
    std::u16string parcel_path;  // User|...
    std::uint32_t attributes = 0;
    file_times times{};
};

// The host file's attributes and times as the parcel stores them (throws tool_failure when
// the file cannot be examined).
void describe_host_file(const std::filesystem::path& path, std::uint32_t& attributes, file_times& times);

// Every directory and file below root in parcel order. Paths equivalent to one of `skip`
// (the parcel being written) are left out. Throws tool_failure for what cannot be packed.
std::vector<source_entry> scan_source_tree(const std::filesystem::path& root,
                                           const std::vector<std::filesystem::path>& skip);

}  // namespace zentrel::cli
