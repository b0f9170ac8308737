#include "win32/dialogs/progress_dialog.h"

#include <commctrl.h>
#include <process.h>

#include "core/base/errors.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/message_box.h"
#include "win32/dialogs/progress_dialog_ids.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

namespace {

constexpr DWORD ready_timeout_ms = 2000;
constexpr int status_text_size = 260;  // message-table texts: 259 characters and a terminator
constexpr int file_text_size = 300;

// Raises the counter kept in the dialog's user data.
void raise_cancel_counter(HWND dialog) {
    volatile LONG* counter = reinterpret_cast<volatile LONG*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
    if (counter != nullptr) InterlockedIncrement(counter);
}

// Cancel while the button is greyed (an overwrite prompt is asking) is not a request: the
// Esc key would otherwise still reach the dialog.
bool cancel_button_usable(HWND dialog) {
    HWND button = GetDlgItem(dialog, IDCANCEL);
    return button == nullptr || IsWindowEnabled(button);
}

}  // namespace

progress_dialog::~progress_dialog() {
    close();
}

// Waits until the dialog's thread has ended, answering the messages it sends to this thread
// meanwhile (the dialog's owner lives here, and a window being destroyed may send to it).
void progress_dialog::wait_for_thread() {
    if (thread_ == nullptr) return;
    while (MsgWaitForMultipleObjects(1, &thread_, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    CloseHandle(thread_);
    thread_ = nullptr;
}

void progress_dialog::create(volatile LONG* cancel_flag, const wchar_t* title) {
    *cancel_flag = 0;
    cancel_flag_ = cancel_flag;
    title_ = wide_to_ansi(title);
    // Read here: the screen windows belong to the main thread.
    owner_ = dialog_owner();
    load_message(MSG_DECRYPTING_FILE, file_format_, sizeof file_format_);
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (ready_ == nullptr) fail(MSG_CANT_START_THREAD);
    // Started suspended so that its priority is set while the handle certainly belongs to it
    // (a thread that ends at once, when its dialog cannot be made, would close it).
    const std::uintptr_t thread = _beginthreadex(nullptr, 0, thread_entry, this, CREATE_SUSPENDED, nullptr);
    if (thread == 0) fail(MSG_CANT_START_THREAD);
    thread_ = reinterpret_cast<HANDLE>(thread);
    if (!SetThreadPriority(thread_, THREAD_PRIORITY_ABOVE_NORMAL)) fail(MSG_CANT_START_THREAD);
    if (ResumeThread(thread_) == static_cast<DWORD>(-1)) fail(MSG_CANT_START_THREAD);
}

unsigned __stdcall progress_dialog::thread_entry(void* argument) {
    static_cast<progress_dialog*>(argument)->run_thread();
    return 0;
}

// The dialog's thread. It touches the object only until it signals ready_: the main thread
// may delete the object any time after close().
void progress_dialog::run_thread() {
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_PROGRESS_DIALOG), owner_, dialog_procedure,
                                     reinterpret_cast<LPARAM>(cancel_flag_));
    if (dialog != nullptr) {
        // Topmost, and left enabled so that Cancel and Esc reach it while other dialogs run.
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SetWindowTextA(dialog, title_.c_str());
    }
    window_.store(dialog);
    SetEvent(ready_);
    if (dialog == nullptr) return;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (IsWindow(dialog) && IsDialogMessageA(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

INT_PTR CALLBACK progress_dialog::dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        // The cancel counter, kept before anything can close the window.
        SetWindowLongPtrA(dialog, GWLP_USERDATA, lparam);
        ShowWindow(dialog, SW_HIDE);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDCANCEL && cancel_button_usable(dialog)) {
            raise_cancel_counter(dialog);
            DestroyWindow(dialog);
        }
        return FALSE;
    case WM_CLOSE:
        raise_cancel_counter(dialog);
        DestroyWindow(dialog);
        return FALSE;
    case WM_DESTROY:
        PostQuitMessage(0);
        return FALSE;
    default:
        return FALSE;
    }
}

HWND progress_dialog::ready_window() {
    if (ready_ == nullptr) return nullptr;
    WaitForSingleObject(ready_, ready_timeout_ms);
    HWND dialog = window_.load();
    return dialog != nullptr && IsWindow(dialog) ? dialog : nullptr;
}

HWND progress_dialog::window() const {
    HWND dialog = window_.load();
    return dialog != nullptr && IsWindow(dialog) ? dialog : nullptr;
}

HWND progress_dialog::item(int id) const {
    HWND dialog = window();
    return dialog != nullptr ? GetDlgItem(dialog, id) : nullptr;
}

void progress_dialog::start(std::int64_t total) {
    HWND dialog = ready_window();
    if (dialog != nullptr) {
        SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
        ShowWindow(dialog, SW_SHOWNORMAL);
        bring_to_front(dialog);
    }
    steps_.start(total);
}

void progress_dialog::set_text(message_id message) {
    char text[status_text_size];
    load_message(message, text, sizeof text);
    set_text(text);
}

void progress_dialog::set_text(const char* text) {
    HWND status = item(IDC_PROGRESS_TEXT);
    if (status != nullptr) SetWindowTextA(status, text);
}

void progress_dialog::set_file_text(const char* name) {
    char text[file_text_size];
    format_file_text(file_format_, name, text, sizeof text);
    set_text(text);
}

void progress_dialog::advance(std::uint32_t count) {
    const std::uint32_t step = steps_.advance(count);
    if (step == 0) return;
    HWND bar = item(IDC_PROGRESS_BAR);
    if (bar != nullptr) SendMessageA(bar, PBM_DELTAPOS, step, 0);
}

void progress_dialog::set_cancel_button(bool visible, bool enabled) {
    HWND button = item(IDCANCEL);
    if (button == nullptr) return;
    ShowWindow(button, visible ? SW_SHOW : SW_HIDE);
    EnableWindow(button, enabled ? TRUE : FALSE);
}

void progress_dialog::place() {
    HWND dialog = window();
    if (dialog == nullptr) return;
    RECT desktop{};
    RECT own{};
    GetClientRect(GetDesktopWindow(), &desktop);
    GetWindowRect(dialog, &own);
    const window_position position =
        bottom_centre(desktop.right, desktop.bottom, own.right - own.left, own.bottom - own.top);
    SetWindowPos(dialog, HWND_TOPMOST, position.left, position.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void progress_dialog::close() {
    // The thread touches the object until it has signalled ready_: wait for that without a
    // limit, then close the window, whose end ends the thread, and wait for the thread.
    if (ready_ != nullptr) WaitForSingleObject(ready_, INFINITE);
    HWND dialog = window();
    if (dialog != nullptr) SendMessageA(dialog, WM_CLOSE, 0, 0);
    wait_for_thread();
    window_.store(nullptr);
    if (ready_ != nullptr) {
        CloseHandle(ready_);
        ready_ = nullptr;
    }
}

}  // namespace zentrel
