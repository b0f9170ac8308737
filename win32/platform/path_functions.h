// Paths on the target machine: the small functions the handlers share.
#pragma once

#include <windows.h>

namespace zentrel {

class wide_string;

// Makes every missing directory above the path's last component, top down; each one made is
// counted in directories_created (and logged for the uninstaller once its log is open). A path
// ending with a backslash therefore makes the directory it names. Failures: sys_error.
void create_parent_directories(const wchar_t* path);
// True when a directory search finds the path (file or directory); false for "file not
// found" and "path not found"; any other failure raises sys_error.
bool path_exists(const wchar_t* path);
// path_exists for the path without one trailing backslash, and the entry is a directory.
bool directory_exists(const wchar_t* path);
// Splits the ANSI form the usual way: drive ("C:"), directory with its leading and trailing
// backslashes, name, extension with its dot.
void split_path(const wchar_t* path, wide_string* drive, wide_string* directory, wide_string* name,
                wide_string* extension);
// Adds one backslash unless the path ends with one (add), or removes one last backslash;
// an empty path is left alone. buffer_size counts characters including the terminator; a
// path that would not fit is left unchanged and false is returned.
bool set_trailing_backslash(char* path, std::size_t buffer_size, bool add);
bool set_trailing_backslash(wchar_t* path, std::size_t buffer_size, bool add);

}  // namespace zentrel
