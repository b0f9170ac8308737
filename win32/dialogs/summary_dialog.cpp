/*
 * Shows the end-of-run summary modally. show_summary picks one of two templates, passes a
 * summary_data by address, and summary_procedure fills the cipher name and counts from it at
 * WM_INITDIALOG. The dialog's result decides, after it has closed, whether the web link is opened.
 */
#include "win32/dialogs/summary_dialog.h"

#include <windows.h>

#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/summary_dialog_ids.h"
#include "win32/dialogs/web_site.h"
#include "win32/platform/os_platform.h"

namespace zentrel {
namespace {

// DES is the one cipher of the extractor.
constexpr wchar_t cipher_name[24] = L"DES";

// Lives on show_summary's stack for the whole modal dialog; content refers to the caller's
// summary.
struct summary_data {
    const summary_content& content;
    bool web_available;   // "urlmon.dll" loaded
};

void set_count(HWND dialog, int id, std::uint32_t value) {
    wchar_t text[16];
    // The largest 32-bit value, 4294967295, has 10 digits, so the text with its terminator fits in
    // 16.
    wsprintfW(text, L"%lu", static_cast<unsigned long>(value));  // at most 10 digits
    set_item_text(dialog, id, text);
}

void initialise(HWND dialog, const summary_data& data) {
    const summary_content& content = data.content;
    set_window_text(dialog, content.title);
    set_item_text(dialog, IDC_SUMMARY_CIPHER, cipher_name);
    set_count(dialog, IDC_SUMMARY_DIRECTORIES, content.directories_created);
    set_count(dialog, IDC_SUMMARY_FILES, content.files_decrypted);
    set_count(dialog, IDC_SUMMARY_KILOBYTES, content.kilobytes);
    // Only the web-site template has this button.
    if (content.with_web_site && !data.web_available) EnableWindow(GetDlgItem(dialog, IDC_SUMMARY_WEB_SITE), FALSE);
    bring_to_front(dialog);
}

INT_PTR CALLBACK summary_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        // lparam carries the address of data that show_summary passed to run_modal_dialog.
        initialise(dialog, *reinterpret_cast<const summary_data*>(lparam));
        return TRUE;
    case WM_COMMAND: {
        // Esc (IDCANCEL) and everything else is ignored: only OK and "Web Site>" end it.
        const WORD id = LOWORD(wparam);
        // The control id becomes the dialog's result, so show_summary can tell which button ended
        // it.
        if (id == IDOK || id == IDC_SUMMARY_WEB_SITE) EndDialog(dialog, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

void show_summary(const summary_content& content) {
    const web_link link;
    summary_data data{content, link.available()};
    const int template_id = content.with_web_site ? IDD_SUMMARY_WITH_WEB_SITE : IDD_SUMMARY;
    const INT_PTR result = run_modal_dialog(template_id, summary_procedure, reinterpret_cast<LPARAM>(&data));
    // The link is opened only after the dialog has ended.
    if (result == IDC_SUMMARY_WEB_SITE) link.open();
}

}  // namespace zentrel
