#include "win32/dialogs/key_file_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <cstring>
#include <string>

#include "win32/dialogs/message_box.h"
#include "win32/platform/text_conversion.h"
#include "win32/platform/path_functions.h"

namespace zentrel {

namespace {

constexpr int dialog_title_size = 40;  // the title text, at most 39 characters
constexpr char default_file_name[] = "KeyFile.kf";
constexpr char file_filter[] = "Key files\0*.kf\0All files\0*.*\0";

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

}  // namespace

bool ask_key_file_name(char (&name)[path_buffer_size]) {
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
    // The dialog must not move the current directory: relative targets and Current| are the
    // person's, not the key file's folder. The flag asks it; the directory is put back
    // all the same for dialogs that move it anyway.
    request.Flags = OFN_EXPLORER | OFN_NONETWORKBUTTON | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLEHOOK |
                    OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    request.lpfnHook = key_file_dialog_hook;
    wchar_t current[MAX_PATH] = {};
    const DWORD kept = GetCurrentDirectoryW(MAX_PATH, current);
    const bool chosen = GetOpenFileNameA(&request) != FALSE;
    if (kept > 0 && kept < MAX_PATH) SetCurrentDirectoryW(current);
    return chosen;
}

}  // namespace zentrel
