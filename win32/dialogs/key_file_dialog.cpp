#include "win32/dialogs/key_file_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <cstring>
#include <string>

#include "win32/run/fatal_error.h"
#include "win32/platform/text_conversion.h"
#include "win32/platform/path_functions.h"

namespace zentrel {

namespace {

constexpr int dialog_title_size = 40;  // the title text, at most 39 characters
constexpr char default_file_name[] = "KeyFile.kf";
constexpr char file_filter[] = "Key files\0*.kf\0All files\0*.*\0";

// Copies text into name when it fits with its terminator.
bool copy_name(const std::string& text, char name[path_buffer_size]) {
    if (text.size() >= path_buffer_size) return false;
    std::memcpy(name, text.c_str(), text.size() + 1);
    return true;
}

// The /k name, when it names an existing path. It is given up only when it is used.
bool take_command_line_name(char name[path_buffer_size]) {
    if (key_file_name == nullptr || !path_exists(key_file_name)) return false;
    if (!copy_name(wide_to_ansi(key_file_name), name)) return false;
    LocalFree(key_file_name);
    key_file_name = nullptr;
    return true;
}

bool take_default_name(char name[path_buffer_size], char default_name[path_buffer_size]) {
    if (default_name[0] == '\0' || !path_exists(ansi_to_wide(default_name).c_str())) return false;
    std::memcpy(name, default_name, path_buffer_size);
    default_name[0] = '\0';
    return true;
}

// The root of the drive that holds the Windows directory ("C:\"); just "\" when that
// directory has no drive letter or cannot be found.
void windows_drive_root(char root[4]) {
    char windows[path_buffer_size] = {};
    const UINT length = GetWindowsDirectoryA(windows, path_buffer_size);
    std::size_t used = 0;
    if (length >= 2 && length < path_buffer_size && windows[1] == ':') {
        root[used++] = windows[0];
        root[used++] = ':';
    }
    root[used++] = '\\';
    root[used] = '\0';
}

// Brings the dialog to the front when it is set up. With the explorer-style dialog the hook
// receives a child dialog inside the real one, so the foreground goes to its parent.
UINT_PTR CALLBACK key_file_dialog_hook(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        HWND dialog = GetParent(window);
        SetForegroundWindow(dialog != nullptr ? dialog : window);
    }
    return 0;
}

bool ask_key_file_name(char name[path_buffer_size]) {
    char title[dialog_title_size] = {};
    load_message(MSG_SELECT_KEY_FILE, title, dialog_title_size);
    char initial_directory[4];
    windows_drive_root(initial_directory);
    std::memcpy(name, default_file_name, sizeof default_file_name);

    OPENFILENAMEA request{};
    request.lStructSize = OPENFILENAME_SIZE_VERSION_400A;  // 76 bytes: no extension fields
    request.hwndOwner = nullptr;
    request.lpstrFilter = file_filter;
    request.nFilterIndex = 1;
    request.lpstrFile = name;
    request.nMaxFile = path_buffer_size;
    request.lpstrInitialDir = initial_directory;
    request.lpstrTitle = title;
    request.Flags = OFN_EXPLORER | OFN_NONETWORKBUTTON | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK |
                    OFN_HIDEREADONLY;
    request.lpfnHook = key_file_dialog_hook;
    return GetOpenFileNameA(&request) != FALSE;
}

}  // namespace

bool get_key_file_name(char name[path_buffer_size], char default_name[path_buffer_size]) {
    if (take_command_line_name(name)) return false;
    if (take_default_name(name, default_name)) return false;
    if (!ask_key_file_name(name)) ExitProcess(1);  // cancelled: no message
    return true;
}

}  // namespace zentrel
