#include "win32/platform/directory_ids.h"

#include <shlobj.h>

#include <cstring>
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

// The current directory as it was when Current was first expanded; empty until then.
char current_directory[MAX_PATH];

// A base directory that does not fit with its backslash is a path the system cannot use.
[[noreturn]] void refuse_too_long() {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    throw sys_error{ERROR_FILENAME_EXCED_RANGE};
}

void add_backslash(char (&base)[MAX_PATH]) {
    if (!set_trailing_backslash(base, MAX_PATH, true)) refuse_too_long();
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

// The shell folder's path with a backslash; false when the shell cannot give it.
bool shell_folder(int folder, char (&base)[MAX_PATH]) {
    LPITEMIDLIST list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list)) || !list) return false;
    base[0] = 0;
    BOOL has_path = SHGetPathFromIDListA(list, base);
    free_item_list(list);
    if (!has_path || base[0] == 0) return false;
    add_backslash(base);
    return true;
}

// The first available shell folder of the ID; false when none is.
bool shell_folder_of(directory_id id, char (&base)[MAX_PATH]) {
    int folders[max_shell_folder_choices];
    std::size_t count = shell_folder_choices(id, is_nt_platform(), folders);
    for (std::size_t i = 0; i < count; ++i) {
        if (shell_folder(folders[i], base)) return true;
    }
    return false;
}

// A directory from a system call that fills a buffer of MAX_PATH bytes and returns the length
// (0 on failure, more than the buffer when it does not fit); false when it fails.
template <typename Query>
bool system_directory(Query query, char (&base)[MAX_PATH]) {
    UINT length = query(base, MAX_PATH);
    if (length == 0) return false;
    if (length >= MAX_PATH) refuse_too_long();
    add_backslash(base);
    return true;
}

void windows_directory(char (&base)[MAX_PATH]) {
    if (!system_directory([](char* buffer, UINT size) { return GetWindowsDirectoryA(buffer, size); }, base))
        fail_with_last_error(MSG_CANT_GET_WINDOWS_DIRECTORY);
}

void temp_directory(char (&base)[MAX_PATH]) {
    auto query = [](char* buffer, UINT size) { return static_cast<UINT>(GetTempPathA(size, buffer)); };
    if (system_directory(query, base)) return;
    windows_directory(base);
    if (std::strlen(base) + 5 >= MAX_PATH) refuse_too_long();
    std::strcat(base, "TEMP\\");
}

void current_base(char (&base)[MAX_PATH]) {
    if (current_directory[0] == 0) {
        DWORD length = GetCurrentDirectoryA(MAX_PATH, current_directory);
        if (length == 0) throw sys_error{static_cast<std::int32_t>(GetLastError())};
        if (length >= MAX_PATH) {
            current_directory[0] = 0;
            refuse_too_long();
        }
        add_backslash(current_directory);
    }
    std::strcpy(base, current_directory);
}

void user_base(user_directory_source& user, char (&base)[MAX_PATH]) {
    lstrcpynA(base, user.user_directory(), MAX_PATH);
    add_backslash(base);
}

// The base directory of an ID, in the ANSI code page; empty for a shell-table folder that
// the shell cannot give.
void base_directory(directory_id id, user_directory_source* user, char (&base)[MAX_PATH]) {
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
        std::strcpy(base, "C:\\");
        return;
    case directory_id::windows:
        windows_directory(base);
        return;
    case directory_id::system:
        if (!system_directory([](char* buffer, UINT size) { return GetSystemDirectoryA(buffer, size); }, base))
            fail_with_last_error(MSG_CANT_GET_WINDOWS_DIRECTORY);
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
    if (fallback) std::strcpy(base, fallback);
    else base[0] = 0;
}

void expand_ids(const directory_id_table& table, user_directory_source* user, wchar_t* path) {
    char16_t* units = reinterpret_cast<char16_t*>(path);
    std::size_t length = 0;
    while (length < MAX_PATH && path[length] != 0) ++length;  // never past the buffer
    directory_id id;
    std::size_t taken = match_directory_id(table, units, length, &id);
    if (taken == 0) return;
    char base[MAX_PATH];
    base_directory(id, user, base);
    std::wstring wide_base = ansi_to_wide(base);
    if (!splice_directory_base(units, taken, reinterpret_cast<const char16_t*>(wide_base.c_str()), wide_base.size()))
        refuse_too_long();
}

}  // namespace

void expand_system_ids(wchar_t* path, user_directory_source& user) { expand_ids(system_id_table(), &user, path); }

void expand_shell_ids(wchar_t* path) { expand_ids(shell_id_table(), nullptr, path); }

}  // namespace zentrel
