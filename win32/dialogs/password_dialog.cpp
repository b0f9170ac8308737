#include "win32/dialogs/password_dialog.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"
#include "core/run/command_line_tokens.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/message_box.h"
#include "win32/dialogs/password_dialog_ids.h"
#include "win32/platform/os_platform.h"

namespace zentrel {

namespace {

// The edit's text is replaced by at least this many blanks when the dialog ends, so that the
// control's buffer no longer holds the entry.
constexpr int blank_text_length = 199;
// Message-table texts of the dialog: button captions up to 39 characters, complaints up to 199.
constexpr int button_text_size = 40;
constexpr int message_text_size = 200;
// One typed character becomes at most two bytes in a double-byte ANSI code page.
constexpr std::size_t entry_buffer_size = 2 * max_password_chars + 1;

struct dialog_state {
    const wchar_t* title;      // the caption of the complaints
    wchar_t* password = nullptr;
    bool masked = false;
    bool out_of_memory = false;
};

// Overwrites the edit's text with blanks, at least as many as it holds: setting a text no
// shorter than the old one writes over every character of the old one in the control's buffer.
void blank_out_entry(HWND dialog) {
    const int current = GetWindowTextLengthW(GetDlgItem(dialog, IDC_PASSWORD_EDIT));
    const std::wstring blanks(static_cast<std::size_t>(std::max(current, blank_text_length)), L' ');
    set_item_text(dialog, IDC_PASSWORD_EDIT, blanks.c_str());
}

// A complaint about the entry: the message box, then the focus back to the edit once the box
// is gone; the dialog stays open.
void complain(HWND dialog, const dialog_state& state, message_id message) {
    show_error_message(state.title, message, message_text_size);
    PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_PASSWORD_EDIT)), TRUE);
}

void on_init(HWND dialog, dialog_state& state) {
    state.password = nullptr;
    state.masked = false;
    ShowWindow(dialog, SW_SHOW);
    bring_to_front(dialog);
}

void on_show_hide(HWND dialog, dialog_state& state) {
    state.masked = !state.masked;
    HWND edit = GetDlgItem(dialog, IDC_PASSWORD_EDIT);
    SendMessageW(edit, EM_SETPASSWORDCHAR, state.masked ? L'*' : 0, 0);
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(-1), 0);

    wchar_t caption[button_text_size] = {};
    if (LoadStringW(instance, state.masked ? MSG_SHOW : MSG_HIDE, caption, button_text_size) > 0) {
        set_item_text(dialog, IDC_PASSWORD_SHOW_HIDE, caption);
    }
    InvalidateRect(edit, nullptr, TRUE);
}

// Copies the normalised UTF-16 entry into the password block; false when no memory.
bool store_password(const wchar_t* entry, std::size_t units, wchar_t*& password) {
    auto* block = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, (units + 1) * sizeof(wchar_t)));
    if (block == nullptr) return false;
    std::memcpy(block, entry, (units + 1) * sizeof(wchar_t));
    password = block;
    return true;
}

// The entry in UTF-16 with white space normalised, into entry (entry_units units); its
// length, 0 for an entry of white space only. On the NT family the edit's own UTF-16 text,
// so that characters outside the ANSI code page are taken as themselves; elsewhere the ANSI
// text converted. Every buffer that held it is wiped.
std::size_t read_entry(HWND dialog, wchar_t* entry, std::size_t entry_units) {
    if (is_nt_platform()) {
        GetDlgItemTextW(dialog, IDC_PASSWORD_EDIT, entry, static_cast<int>(entry_units));
        return normalize_spaces(entry);
    }
    char ansi[entry_buffer_size];
    GetDlgItemTextA(dialog, IDC_PASSWORD_EDIT, ansi, static_cast<int>(sizeof ansi));
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, entry, static_cast<int>(entry_units));
    secure_wipe(ansi, sizeof ansi);
    if (units <= 0) entry[0] = 0;
    return normalize_spaces(entry);
}

void on_ok(HWND dialog, dialog_state& state) {
    // The length as typed: the limit applies before white space is normalised.
    const LRESULT typed = SendDlgItemMessageW(dialog, IDC_PASSWORD_EDIT, EM_LINELENGTH, 0, 0);
    if (typed <= 0) {
        complain(dialog, state, MSG_EMPTY_PASSWORD);
        return;
    }
    if (static_cast<std::size_t>(typed) > max_password_chars) {
        complain(dialog, state, MSG_PASSWORD_TOO_LONG);
        return;
    }

    wchar_t entry[max_password_chars + 1];
    const std::size_t units = read_entry(dialog, entry, max_password_chars + 1);
    if (units == 0) {
        secure_wipe(entry, sizeof entry);
        complain(dialog, state, MSG_EMPTY_PASSWORD);
        return;
    }
    state.out_of_memory = !store_password(entry, units, state.password);
    secure_wipe(entry, sizeof entry);
    blank_out_entry(dialog);
    EndDialog(dialog, IDOK);
}

void on_cancel(HWND dialog) {
    blank_out_entry(dialog);
    EndDialog(dialog, IDCANCEL);
}

INT_PTR CALLBACK password_dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<dialog_state*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        state = reinterpret_cast<dialog_state*>(lparam);
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        on_init(dialog, *state);
        return TRUE;  // the focus goes to the first tab stop, the edit
    case WM_COMMAND:
        if (state == nullptr) return FALSE;
        switch (LOWORD(wparam)) {
        case IDC_PASSWORD_SHOW_HIDE: on_show_hide(dialog, *state); return TRUE;
        case IDOK: on_ok(dialog, *state); return TRUE;
        case IDCANCEL: on_cancel(dialog); return TRUE;
        default: return FALSE;
        }
    default:
        return FALSE;
    }
}

}  // namespace

bool run_password_dialog(const wchar_t* title, wchar_t*& password) {
    dialog_state state{title};
    const INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PASSWORD), nullptr,
                                           password_dialog_procedure, reinterpret_cast<LPARAM>(&state));
    if (state.out_of_memory) throw sys_error{static_cast<std::int32_t>(E_OUTOFMEMORY)};
    password = state.password;
    return result == IDOK && password != nullptr;
}

}  // namespace zentrel
