// Paths on the target machine as the extraction rules take them apart: the parts of a path,
// its file name, its parent directory, and the making of missing parent directories.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/extract/file_system.h"

namespace zentrel {

// A path's parts as the C runtime's path splitter finds them, as lengths in order: a drive
// letter and colon ("C:"), the directory up to and including the last '\' or '/', the name
// up to the last dot after it, and the extension from that dot.
struct path_parts {
    std::size_t drive = 0;
    std::size_t directory = 0;
    std::size_t name = 0;
    std::size_t extension = 0;
};
path_parts split_target_path(const std::u16string& path);

// The name with its extension, without drive or directory (what the overwrite prompt and the
// progress dialog show).
std::u16string file_name_of(const std::u16string& path);

// The directory that holds the path's last component, without its trailing separator; empty
// when the path has no directory part or only a root ("C:\x", "\x", "x").
std::u16string parent_directory_of(const std::u16string& path);

// Makes every missing directory above the path's last component, top down, and tells each
// one made to created. A path ending with a backslash therefore makes the directory it names.
// A parent that exists (as a file or a directory) ends the walk upwards; a file in the way
// makes the next creation fail with the system's code.
void create_parent_directories(file_system& files, const std::u16string& path,
                               const std::function<void(const std::u16string&)>& created);

}  // namespace zentrel
