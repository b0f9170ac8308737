#include "win32/platform/directory_ids.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "core/base/errors.h"
#include "core/objects/directory_id_table.h"
#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 code units");
static_assert(path_buffer_units == MAX_PATH, "one path limit");

// Base directories come from the system in UTF-16 on the NT family (a folder whose name the
// ANSI code page cannot hold stays itself), from its ANSI calls elsewhere.
using base_buffer = wchar_t[MAX_PATH];

// The current directory as it was when Current was first expanded; empty until then.
base_buffer current_directory;

// A base directory that does not fit with its backslash is a path the system cannot use.
[[noreturn]] void refuse_too_long() {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    throw sys_error{ERROR_FILENAME_EXCED_RANGE};
}

void add_backslash(base_buffer& base) {
    if (!set_trailing_backslash(base, MAX_PATH, true)) refuse_too_long();
}

// An ANSI text into a base buffer; false when it does not fit.
bool copy_ansi(const char* text, base_buffer& base) {
    const std::wstring wide = ansi_to_wide(text);
    if (wide.size() >= MAX_PATH) return false;
    std::wmemcpy(base, wide.c_str(), wide.size() + 1);
    return true;
}

void free_item_list(LPITEMIDLIST list) {
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
        allocator->Free(list);
        allocator->Release();
    } else {
        CoTaskMemFree(list);
    }
}

// The path of an item list; false when it has none.
bool path_of(LPITEMIDLIST list, base_buffer& base) {
    base[0] = 0;
    if (is_nt_platform()) return SHGetPathFromIDListW(list, base) && base[0] != 0;
    char ansi[MAX_PATH] = {};
    return SHGetPathFromIDListA(list, ansi) && ansi[0] != 0 && copy_ansi(ansi, base);
}

// The shell folder's path with a backslash; false when the shell cannot give it.
bool shell_folder(int folder, base_buffer& base) {
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list)) || !list) return false;
    const bool has_path = path_of(list, base);
    free_item_list(list);
    if (!has_path) return false;
    add_backslash(base);
    return true;
}

// The first available shell folder of the ID; false when none is.
bool shell_folder_of(directory_id id, base_buffer& base) {
    int folders[max_shell_folder_choices];
    const std::size_t count = shell_folder_choices(id, is_nt_platform(), folders);
    for (std::size_t i = 0; i < count; ++i) {
        if (shell_folder(folders[i], base)) return true;
    }
    return false;
}

// A directory from a system call pair that fills a buffer of MAX_PATH units and returns the
// length (0 on failure, more than the buffer when it does not fit); false when it fails.
template <typename WideQuery, typename AnsiQuery>
bool system_directory(WideQuery wide_query, AnsiQuery ansi_query, base_buffer& base) {
    UINT length = 0;
    if (is_nt_platform()) {
        length = wide_query(base, MAX_PATH);
    } else {
        char ansi[MAX_PATH] = {};
        length = ansi_query(ansi, MAX_PATH);
        if (length > 0 && length < MAX_PATH && !copy_ansi(ansi, base)) refuse_too_long();
    }
    if (length == 0) return false;
    if (length >= MAX_PATH) refuse_too_long();
    add_backslash(base);
    return true;
}

bool windows_directory_of_system(base_buffer& base) {
    return system_directory([](wchar_t* buffer, UINT size) { return GetWindowsDirectoryW(buffer, size); },
                            [](char* buffer, UINT size) { return GetWindowsDirectoryA(buffer, size); }, base);
}

void windows_directory(base_buffer& base) {
    if (!windows_directory_of_system(base)) fail_with_last_error(MSG_CANT_GET_WINDOWS_DIRECTORY);
}

void system_base(base_buffer& base) {
    if (!system_directory([](wchar_t* buffer, UINT size) { return GetSystemDirectoryW(buffer, size); },
                          [](char* buffer, UINT size) { return GetSystemDirectoryA(buffer, size); }, base)) {
        fail_with_last_error(MSG_CANT_GET_WINDOWS_DIRECTORY);
    }
}

void temp_directory(base_buffer& base) {
    const auto wide = [](wchar_t* buffer, UINT size) { return static_cast<UINT>(GetTempPathW(size, buffer)); };
    const auto ansi = [](char* buffer, UINT size) { return static_cast<UINT>(GetTempPathA(size, buffer)); };
    if (system_directory(wide, ansi, base)) return;
    windows_directory(base);
    if (std::wcslen(base) + 5 >= MAX_PATH) refuse_too_long();
    std::wcscat(base, L"TEMP\\");
}

void current_base(base_buffer& base) {
    if (current_directory[0] == 0) {
        const auto wide = [](wchar_t* buffer, UINT size) { return static_cast<UINT>(GetCurrentDirectoryW(size, buffer)); };
        const auto ansi = [](char* buffer, UINT size) { return static_cast<UINT>(GetCurrentDirectoryA(size, buffer)); };
        if (!system_directory(wide, ansi, current_directory)) {
            current_directory[0] = 0;
            raise_last_error();
        }
    }
    std::wmemcpy(base, current_directory, MAX_PATH);
}

void user_base(user_directory_source& user, base_buffer& base) {
    if (!copy_ansi(user.user_directory(), base)) refuse_too_long();
    add_backslash(base);
}

// The base directory of an ID; empty for a shell-table folder that the shell cannot give.
void base_directory(directory_id id, user_directory_source* user, base_buffer& base) {
    base[0] = 0;
    switch (id) {
    case directory_id::user:
        if (user == nullptr) fail(MSG_UNSUPPORTED_DIRECTORY_ID);
        user_base(*user, base);
        return;
    case directory_id::current:
        current_base(base);
        return;
    case directory_id::drive_c:
        std::wcscpy(base, L"C:\\");
        return;
    case directory_id::windows:
        windows_directory(base);
        return;
    case directory_id::system:
        system_base(base);
        return;
    case directory_id::temp:
        temp_directory(base);
        return;
    default:
        break;
    }
    int folders[max_shell_folder_choices];
    if (shell_folder_choices(id, is_nt_platform(), folders) == 0) fail(MSG_UNSUPPORTED_DIRECTORY_ID);
    if (shell_folder_of(id, base)) return;
    const char* fallback = literal_fallback(id);
    if (fallback) copy_ansi(fallback, base);
}

void expand_ids(const directory_id_table& table, user_directory_source* user, wchar_t* path) {
    char16_t* units = reinterpret_cast<char16_t*>(path);
    std::size_t length = 0;
    while (length < MAX_PATH && path[length] != 0) ++length;  // never past the buffer
    directory_id id;
    const std::size_t taken = match_directory_id(table, units, length, &id);
    if (taken == 0) return;
    base_buffer base;
    base_directory(id, user, base);
    if (!splice_directory_base(units, taken, reinterpret_cast<const char16_t*>(base), std::wcslen(base)))
        refuse_too_long();
}

}  // namespace

void expand_system_ids(wchar_t* path, user_directory_source& user) { expand_ids(system_id_table(), &user, path); }

void expand_shell_ids(wchar_t* path) { expand_ids(shell_id_table(), nullptr, path); }

}  // namespace zentrel
