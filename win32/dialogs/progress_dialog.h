// The progress dialog: a modeless dialog on a user-interface thread of its own, driven from
// the main thread, which reads, decrypts and writes without pumping messages. At most one
// exists at a time (the run keeps it; with /q there is none).
//
// A cancel request does not call back into the main thread: Cancel, Esc and every way the
// window is closed (close() included) raise the counter given to create() by an atomic
// increment; the read loops poll it after each chunk.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "core/base/message_ids.h"
#include "core/view/progress_steps.h"

namespace zentrel {

class progress_dialog {
public:
    progress_dialog() = default;
    // close() if it was not called: the object never goes while its thread runs.
    ~progress_dialog();
    progress_dialog(const progress_dialog&) = delete;
    progress_dialog& operator=(const progress_dialog&) = delete;

    // Sets *cancel_flag to 0 and starts the dialog's thread one priority step above normal.
    // The dialog is created hidden, topmost, captioned with title, owned by the screen
    // background if one is shown. A thread that cannot be started fails with 18050; a dialog
    // that cannot be created is not an error: the phase then runs without it and every other
    // call does nothing.
    void create(volatile LONG* cancel_flag, const wchar_t* title);
    // Waits at most 2000 ms for the dialog, sets the bar to 0 of 0..100, shows the dialog in
    // front and counts total bytes as 100 % (0 or below: the bar stays at 0).
    void start(std::int64_t total);
    // The status line: a message-table text (at most 259 characters), or a text as it is.
    void set_text(message_id message);
    void set_text(const char* text);
    // The status line "Decrypting file "<name>"" (ANSI; name with extension, no directory).
    void set_file_text(const char* name);
    // count more bytes done: the bar moves forward in whole percent only.
    void advance(std::uint32_t count);
    // Shows or hides the Cancel button and enables or disables it.
    void set_cancel_button(bool visible, bool enabled);
    // Moves the dialog to the bottom centre of the desktop, 32 pixels above its bottom,
    // topmost, without activating it.
    void place();
    // Closes the window (which raises the cancel counter) and waits until the dialog's thread
    // has ended, then closes its handles. The caller deletes the object afterwards.
    void close();
    // The dialog window, or null when it does not exist (not created, or closed). Other
    // dialogs hide it while they are shown.
    HWND window() const;

private:
    static unsigned __stdcall thread_entry(void* argument);
    static INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
    void run_thread();
    // The window once the thread has made it (or failed to), waiting for that at most 2000 ms.
    HWND ready_window();
    void wait_for_thread();
    HWND item(int id) const;

    volatile LONG* cancel_flag_ = nullptr;
    HWND owner_ = nullptr;  // the screen background when the dialog is created, else null
    HANDLE thread_ = nullptr;
    HANDLE ready_ = nullptr;
    std::atomic<HWND> window_{nullptr};  // stored by the dialog's thread before it signals ready_
    std::string title_;                  // the caption in the ANSI code page
    char file_format_[40] = {};          // "Decrypting file "%s"": 39 characters and a terminator
    progress_steps steps_;
};

}  // namespace zentrel
