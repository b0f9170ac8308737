// Paths on the target machine: the small functions the extractor's Win32 parts share.
#pragma once

#include <windows.h>

#include <cstddef>

namespace zentrel {

class wide_string;

constexpr std::size_t path_buffer_size = MAX_PATH;  // 260: 259 characters and a terminator

// True when a directory search finds the path (file or directory); false for "file not
// found" and "path not found"; a name with '*' or '?' and any other failure raise sys_error.
bool path_exists(const wchar_t* path);
// path_exists for the path without one trailing backslash, and the entry is a directory.
bool directory_exists(const wchar_t* path);
// Splits a path the way the C runtime's path splitter does: drive ("C:"), directory with its
// leading and trailing backslashes, name, extension with its dot. Parts not wanted may be null.
void split_path(const wchar_t* path, wide_string* drive, wide_string* directory, wide_string* name,
                wide_string* extension);
// Adds one backslash unless the path ends with one (add), or removes one last backslash;
// an empty path is left alone. buffer_size counts characters including the terminator; a
// path that would not fit is left unchanged and false is returned.
bool set_trailing_backslash(char* path, std::size_t buffer_size, bool add);
bool set_trailing_backslash(wchar_t* path, std::size_t buffer_size, bool add);

}  // namespace zentrel
