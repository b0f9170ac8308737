#include "win32/dialogs/comment_viewer.h"

#include <windows.h>
#include <richedit.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <exception>
#include <vector>

#include "core/base/errors.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/system_library.h"
#include "win32/dialogs/comment_viewer_ids.h"
#include "core/base/secure_wipe.h"
#include "win32/dialogs/dialog_support.h"

namespace zentrel {
namespace {

// The rich edit library stays loaded from the first comment to the end of the process. When
// only the version-1 library loads, its control class is used.
HMODULE rich_edit_library = nullptr;
bool rich_edit_version_2 = true;

// The control's place in the new dialog, in pixels; the first size message moves it.
constexpr int text_left = 7;
constexpr int text_top = 7;
constexpr int text_width = 307;
constexpr int text_height = 182;
constexpr DWORD text_style = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP |
                             ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL;
// The text limit while streaming: a rich edit control otherwise keeps only its default
// 64K characters of a longer comment.
constexpr std::size_t default_text_limit = 65536;
constexpr std::size_t largest_text_limit = 0x7FFFFFFE;

// What the dialog procedure receives, and an exception raised inside it, which is carried out
// of the dialog instead of through the system's frames.
struct viewer_data {
    const wchar_t* title;
    const wchar_t* text;
    std::exception_ptr failure;
};

void load_rich_edit_library() {
    if (rich_edit_library != nullptr) return;
    rich_edit_library = load_system_library("RICHED20.DLL");
    if (rich_edit_library != nullptr) return;
    rich_edit_version_2 = false;
    rich_edit_library = load_system_library("RICHED32.DLL");
    if (rich_edit_library == nullptr) throw sys_error{static_cast<std::int32_t>(GetLastError())};
}

HWND create_text_control(HWND dialog) {
    const char* class_name = rich_edit_version_2 ? "RichEdit20A" : "RichEdit";
    HWND control = CreateWindowExA(0, class_name, nullptr, text_style, text_left, text_top, text_width, text_height,
                                   dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_COMMENT_TEXT)), instance,
                                   nullptr);
    if (control == nullptr) throw sys_error{static_cast<std::int32_t>(E_FAIL)};
    return control;
}

// The caption is always set through the ANSI code page.
void set_caption_and_icon(HWND dialog, const wchar_t* title) {
    std::vector<char> caption(2 * std::wcslen(title) + 1, '\0');
    WideCharToMultiByte(CP_ACP, 0, title, -1, caption.data(), static_cast<int>(caption.size() - 1), nullptr,
                        nullptr);
    SetWindowTextA(dialog, caption.data());
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// The bytes still to hand to the control.
struct stream_cursor {
    const std::uint8_t* next;
    std::size_t remaining;
};

// Hands out as many bytes as asked for or as remain, whichever is fewer.
DWORD CALLBACK read_stream(DWORD_PTR cookie, LPBYTE buffer, LONG requested, LONG* given) {
    stream_cursor* cursor = reinterpret_cast<stream_cursor*>(cookie);
    std::size_t count = requested > 0 ? std::min(static_cast<std::size_t>(requested), cursor->remaining) : 0;
    if (count > 0) std::memcpy(buffer, cursor->next, count);
    cursor->next += count;
    cursor->remaining -= count;
    *given = static_cast<LONG>(count);
    return 0;
}

// Replaces the control's content by the bytes in the format; false when the control refused
// them (an error, or nothing taken from a stream that had something).
bool stream_in(HWND control, const void* bytes, std::size_t length, WPARAM format) {
    stream_cursor cursor{static_cast<const std::uint8_t*>(bytes), length};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&cursor);
    stream.pfnCallback = read_stream;
    LRESULT taken = SendMessageA(control, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
    return stream.dwError == 0 && (taken > 0 || length == 0);
}

// The UTF-16 text itself, without its terminator.
bool stream_wide(HWND control, const wchar_t* text, WPARAM format) {
    return stream_in(control, text, std::wcslen(text) * sizeof(wchar_t), format);
}

// The text in the ANSI code page, in a buffer that is wiped before it is freed.
bool stream_ansi(HWND control, const wchar_t* text, WPARAM format) {
    int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    std::vector<char> ansi(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), size, nullptr, nullptr);
    bool accepted = stream_in(control, ansi.data(), std::strlen(ansi.data()), format);
    secure_wipe(ansi.data(), ansi.size());
    return accepted;
}

bool is_rich_text(const wchar_t* text) { return std::wcsncmp(text, L"{\\rtf", 5) == 0; }

// Rich text is streamed as RTF; plain text, and rich text the control refuses (the rich edit
// of some systems takes nothing that is not well-formed RTF), as text, so that every comment
// reads the same everywhere.
void stream_comment(HWND control, const wchar_t* text) {
    const bool unicode = IsWindowUnicode(control) != FALSE;
    std::size_t limit = std::min(std::max(std::wcslen(text) + 1, default_text_limit), largest_text_limit);
    SendMessageA(control, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(limit));
    if (is_rich_text(text)) {
        if (unicode && stream_wide(control, text, SF_RTF)) return;
        if (stream_ansi(control, text, SF_RTF)) return;
    }
    if (unicode) {
        stream_wide(control, text, SF_TEXT | SF_UNICODE);
    } else {
        stream_ansi(control, text, SF_TEXT);
    }
}

// Cancel keeps its size in the bottom right corner, Continue the same size to its left, the
// text fills the rest. The moves do not repaint; the whole dialog is repainted afterwards.
void lay_out(HWND dialog, int width, int height) {
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    HWND proceed = GetDlgItem(dialog, IDOK);
    HWND text = GetDlgItem(dialog, IDC_COMMENT_TEXT);
    if (cancel == nullptr) return;
    RECT button;
    GetWindowRect(cancel, &button);
    const int w = button.right - button.left;
    const int h = button.bottom - button.top;
    const int top = height - h - 8;
    MoveWindow(cancel, width - w - 8, top, w, h, FALSE);
    if (proceed != nullptr) MoveWindow(proceed, width - 2 * w - 24, top, w, h, FALSE);
    if (text != nullptr) MoveWindow(text, 8, 8, std::max(width - 16, 0), std::max(top - 18, 0), FALSE);
    InvalidateRect(dialog, nullptr, TRUE);
}

void initialise(HWND dialog, const viewer_data& data) {
    load_rich_edit_library();
    HWND control = create_text_control(dialog);
    set_caption_and_icon(dialog, data.title);
    stream_comment(control, data.text);
    SendMessageA(control, EM_SETREADONLY, TRUE, 0);
    SendMessageA(control, EM_SETTARGETDEVICE, 0, 0);
    RECT client;
    GetClientRect(dialog, &client);
    SendMessageA(dialog, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right - client.left, client.bottom - client.top));
    bring_to_front(dialog);
}

INT_PTR CALLBACK viewer_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        viewer_data* data = reinterpret_cast<viewer_data*>(lparam);
        try {
            initialise(dialog, *data);
        } catch (...) {
            data->failure = std::current_exception();
            EndDialog(dialog, 0);
        }
        return TRUE;
    }
    case WM_SIZE:
        lay_out(dialog, LOWORD(lparam), HIWORD(lparam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(dialog, LOWORD(wparam));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool show_comment(const wchar_t* title, const wchar_t* text) {
    viewer_data data{title, text, nullptr};
    INT_PTR result = DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_COMMENT_VIEWER), dialog_owner(),
                                     viewer_procedure, reinterpret_cast<LPARAM>(&data));
    if (data.failure) std::rethrow_exception(data.failure);
    return result == IDOK;
}

}  // namespace zentrel
