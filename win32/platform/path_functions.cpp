/*
 * Path queries and edits on the target machine. The existence checks run a directory search
 * through win32_file_system. Splitting hands the UTF-16 text to split_target_path and copies each
 * part out by its offsets. The two backslash setters edit the caller's buffer in place: the ANSI
 * one steps over double-byte characters to find the real last character, and the wide one tests
 * the last code unit.
 */
#include "win32/platform/path_functions.h"

#include <cstring>
#include <cwchar>
#include <string>

#include "core/extract/target_paths.h"
#include "win32/platform/text_conversion.h"
#include "win32/platform/wide_string.h"
#include "win32/platform/win32_file_system.h"

namespace zentrel {
namespace {

// Offset of the last character of an ANSI text, stepping over double-byte characters so
// that a trail byte equal to '\' is never taken for a separator; npos for an empty text.
std::size_t last_character(const char* text, std::size_t length) {
    // For a lead byte followed by a trail byte equal to '\', last stops at the lead byte's offset
    // and the trail is skipped, so the text is not taken to end with a separator.
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < length; ++i) {
        last = i;
        // The i + 1 < length guard makes a lead byte in the final position count as one character
        // by itself, so the loop never reads past length.
        if (IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < length) ++i;
    }
    return last;
}

entry_kind find(const wchar_t* path) {
    win32_file_system files;
    // The cast holds because wchar_t is a 16-bit UTF-16 unit on Windows.
    return files.find(reinterpret_cast<const char16_t*>(path));
}

// The parts lie end to end. For "C:\dir\a.txt" the drive is "C:" (2), the directory is "\dir\"
// (5), the name is "a" (1) and the extension is ".txt" (4).
void assign_part(wide_string* part, const std::u16string& path, std::size_t start, std::size_t length) {
    if (part == nullptr) return;
    const std::u16string text = path.substr(start, length);
    part->assign(as_wide(text.c_str()));
}

}  // namespace

bool path_exists(const wchar_t* path) { return find(path) != entry_kind::none; }

bool directory_exists(const wchar_t* path) {
    std::wstring bare(path);
    // Only one backslash is dropped, so "C:\" is searched as "C:".
    if (!bare.empty() && bare.back() == L'\\') bare.pop_back();
    return find(bare.c_str()) == entry_kind::directory;
}

void split_path(const wchar_t* path, wide_string* drive, wide_string* directory, wide_string* name,
                wide_string* extension) {
    const std::u16string text(reinterpret_cast<const char16_t*>(path));
    const path_parts parts = split_target_path(text);
    assign_part(drive, text, 0, parts.drive);
    assign_part(directory, text, parts.drive, parts.directory);
    assign_part(name, text, parts.drive + parts.directory, parts.name);
    assign_part(extension, text, parts.drive + parts.directory + parts.name, parts.extension);
}

bool set_trailing_backslash(char* path, std::size_t buffer_size, bool add) {
    const std::size_t length = std::strlen(path);
    if (length == 0) return true;
    const std::size_t last = last_character(path, length);
    const bool has_backslash = path[last] == '\\';
    if (add && !has_backslash) {
        // Two more units are needed, the backslash and the terminator. In a 260-unit buffer a
        // 258-unit path still fits, but a 259-unit path is refused.
        if (length + 2 > buffer_size) return false;
        path[length] = '\\';
        path[length + 1] = 0;
    } else if (!add && has_backslash) {
        path[length - 1] = 0;
    }
    return true;
}

bool set_trailing_backslash(wchar_t* path, std::size_t buffer_size, bool add) {
    const std::size_t length = std::wcslen(path);
    if (length == 0) return true;
    const bool has_backslash = path[length - 1] == L'\\';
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
