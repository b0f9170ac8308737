/*
 * Chooses the UTF-16 call on the NT family and the ANSI call elsewhere, both for window texts and
 * for modal runs; modal dialogs take their template from instance and are owned by the background
 * window.
 */
#include "win32/dialogs/dialog_support.h"

#include "win32/dialogs/screen_windows.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

HINSTANCE instance;

void set_window_text(HWND window, const wchar_t* text) {
    if (is_nt_platform()) {
        SetWindowTextW(window, text);
    } else {
        SetWindowTextA(window, wide_to_ansi(text).c_str());
    }
}

// Finds the control by its id and passes it to set_window_text, so item texts get the same
// platform choice as captions.
void set_item_text(HWND dialog, int id, const wchar_t* text) { set_window_text(GetDlgItem(dialog, id), text); }

HWND dialog_owner() { return background_window(); }

INT_PTR run_modal_dialog(int template_id, DLGPROC procedure, LPARAM parameter) {
    if (is_nt_platform()) {
        return DialogBoxParamW(instance, MAKEINTRESOURCEW(template_id), dialog_owner(), procedure, parameter);
    }
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(template_id), dialog_owner(), procedure, parameter);
}

}  // namespace zentrel
