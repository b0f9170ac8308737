/*
 * Splits target paths into drive, directory, name and extension lengths in one left-to-right scan,
 * and builds the other operations on that split. file_name_of and parent_directory_of both cut the
 * path at drive plus directory. create_parent_directories walks upward through parent_directory_of
 * until a parent is empty or already exists, then creates directories on the way back down.
 */
#include "core/extract/target_paths.h"

namespace zentrel {

namespace {

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

path_parts split_target_path(const std::u16string& path) {
    path_parts parts;
    std::size_t start = 0;
    // Only a colon as the second unit marks a drive, so "C:x" has drive 2 and scanning starts
    // after it.
    if (path.size() >= 2 && path[1] == u':') {
        parts.drive = 2;
        start = 2;
    }
    std::size_t name_start = start;
    std::size_t last_dot = std::u16string::npos;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (is_separator(path[i])) {
            name_start = i + 1;
            // A separator forgets any earlier dot, because that dot belonged to a directory: in
            // "a.b\c" the dot is dropped and "c" has no extension.
            last_dot = std::u16string::npos;
        } else if (path[i] == u'.') {
            last_dot = i;
        }
    }
    // Example: "C:\dir\file.txt" (15 units) gives name_start 7 and last_dot 11, so directory 5,
    // name 4 and extension 4.
    const std::size_t name_end = last_dot == std::u16string::npos ? path.size() : last_dot;
    parts.directory = name_start - start;
    parts.name = name_end - name_start;
    parts.extension = path.size() - name_end;
    return parts;
}

std::u16string file_name_of(const std::u16string& path) {
    const path_parts parts = split_target_path(path);
    return path.substr(parts.drive + parts.directory);
}

std::u16string parent_directory_of(const std::u16string& path) {
    const path_parts parts = split_target_path(path);
    if (parts.directory == 0) return std::u16string();
    // A directory part of one separator is a root ("\x", "C:\x"), which has no parent to return.
    if (parts.directory == 1 && is_separator(path[parts.drive])) return std::u16string();
    // The drive and the directory without its last separator.
    return path.substr(0, parts.drive + parts.directory - 1);
}

void create_parent_directories(file_system& files, const std::u16string& path,
                               const std::function<void(const std::u16string&)>& created) {
    const std::u16string parent = parent_directory_of(path);
    if (parent.empty() || files.find(parent.c_str()) != entry_kind::none) return;
    // Recursing before creating makes the topmost missing directory first.
    create_parent_directories(files, parent, created);
    files.create_directory(parent.c_str());
    created(parent);
}

}  // namespace zentrel
