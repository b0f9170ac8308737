#include "win32/platform/path_functions.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "core/base/errors.h"
#include "win32/platform/os_platform.h"
#include "win32/run/run_state.h"
#include "win32/platform/text_conversion.h"
#include "win32/objects/uninstall_registration.h"
#include "win32/platform/wide_string.h"

namespace zentrel {
namespace {

[[noreturn]] void throw_last_error() {
    throw sys_error{static_cast<std::int32_t>(GetLastError())};
}

// Offset of the last character of an ANSI text, stepping over double-byte characters so
// that a trail byte equal to '\' is never taken for a separator; npos for an empty text.
std::size_t last_character(const std::string& text) {
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        last = i;
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size()) ++i;
    }
    return last;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The four parts of an ANSI path, split as the C runtime's path splitter does: a drive
// letter and colon, the directory up to and including the last separator, the name up to
// the last dot after it, the extension from that dot.
struct ansi_path_parts {
    std::string drive, directory, name, extension;
};

ansi_path_parts split_ansi_path(const std::string& path) {
    ansi_path_parts parts;
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == ':' && !IsDBCSLeadByte(static_cast<BYTE>(path[0]))) {
        parts.drive = path.substr(0, 2);
        start = 2;
    }
    std::size_t name_start = start;
    std::size_t last_dot = std::string::npos;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && i + 1 < path.size()) {
            ++i;
        } else if (is_separator(path[i])) {
            name_start = i + 1;
            last_dot = std::string::npos;
        } else if (path[i] == '.') {
            last_dot = i;
        }
    }
    parts.directory = path.substr(start, name_start - start);
    std::size_t name_end = last_dot == std::string::npos ? path.size() : last_dot;
    parts.name = path.substr(name_start, name_end - name_start);
    parts.extension = path.substr(name_end);
    return parts;
}

bool ends_with_backslash(const std::string& text) {
    std::size_t last = last_character(text);
    return last != std::string::npos && text[last] == '\\';
}

// A directory search treats '*' and '?' as patterns: a name holding them (an unmappable
// character becomes '?' in the ANSI form) would "exist" whenever anything matches it.
// Such a name is invalid on the system anyway, so it is refused before the search.
void refuse_wildcards(const std::string& path) {
    if (path.find_first_of("*?") != std::string::npos) throw sys_error{ERROR_INVALID_NAME};
}

// Searches for the ANSI path; true with the entry's data when found.
bool find_entry(const std::string& path, WIN32_FIND_DATAA* entry) {
    refuse_wildcards(path);
    HANDLE search = FindFirstFileA(path.c_str(), entry);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
        throw sys_error{static_cast<std::int32_t>(error)};
    }
    if (!FindClose(search)) throw_last_error();
    return true;
}

void create_directory(const std::string& ansi_path) {
    BOOL created;
    if (is_nt_platform()) {
        std::wstring wide = ansi_to_wide(ansi_path.c_str());
        created = CreateDirectoryW(wide.c_str(), nullptr);
    } else {
        created = CreateDirectoryA(ansi_path.c_str(), nullptr);
    }
    if (!created) throw_last_error();
}

// The parent directory of an ANSI path, without its trailing backslash; empty when the path
// has no directory part or only the root.
std::string parent_of(const std::string& path) {
    ansi_path_parts parts = split_ansi_path(path);
    if (parts.directory.empty() || parts.directory == "\\" || parts.directory == "/") return std::string();
    std::string parent = parts.drive + parts.directory;
    parent.erase(last_character(parent));
    return parent;
}

void create_ansi_parents(const std::string& path) {
    std::string parent = parent_of(path);
    if (parent.empty()) return;
    WIN32_FIND_DATAA entry;
    if (find_entry(parent, &entry)) return;
    create_ansi_parents(parent);
    create_directory(parent);
    ++directories_created;
    if (uninstall_enabled) log_directory(ansi_to_wide(parent.c_str()).c_str());
}

template <typename Char>
std::size_t text_length(const Char* text);
template <>
std::size_t text_length(const char* text) { return std::strlen(text); }
template <>
std::size_t text_length(const wchar_t* text) { return std::wcslen(text); }

}  // namespace

void create_parent_directories(const wchar_t* path) {
    create_ansi_parents(wide_to_ansi(path));
}

bool path_exists(const wchar_t* path) {
    WIN32_FIND_DATAA entry;
    return find_entry(wide_to_ansi(path), &entry);
}

bool directory_exists(const wchar_t* path) {
    std::string ansi = wide_to_ansi(path);
    if (ends_with_backslash(ansi)) ansi.erase(last_character(ansi));
    WIN32_FIND_DATAA entry;
    return find_entry(ansi, &entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void split_path(const wchar_t* path, wide_string* drive, wide_string* directory, wide_string* name,
                wide_string* extension) {
    ansi_path_parts parts = split_ansi_path(wide_to_ansi(path));
    if (drive) drive->assign(parts.drive.c_str());
    if (directory) directory->assign(parts.directory.c_str());
    if (name) name->assign(parts.name.c_str());
    if (extension) extension->assign(parts.extension.c_str());
}

bool set_trailing_backslash(char* path, std::size_t buffer_size, bool add) {
    std::size_t length = text_length(path);
    if (length == 0) return true;
    std::string text(path, length);
    bool has_backslash = ends_with_backslash(text);
    if (add && !has_backslash) {
        if (length + 2 > buffer_size) return false;
        path[length] = '\\';
        path[length + 1] = 0;
    } else if (!add && has_backslash) {
        path[length - 1] = 0;
    }
    return true;
}

bool set_trailing_backslash(wchar_t* path, std::size_t buffer_size, bool add) {
    std::size_t length = text_length(path);
    if (length == 0) return true;
    bool has_backslash = path[length - 1] == L'\\';
    if (add && !has_backslash) {
        if (length + 2 > buffer_size) return false;
        path[length] = L'\\';
        path[length + 1] = 0;
    } else if (!add && has_backslash) {
        path[length - 1] = 0;
    }
    return true;
}

}  // namespace zentrel
