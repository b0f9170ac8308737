#include "win32/dialogs/summary_dialog.h"

#include <windows.h>

#include <cwchar>

#include "win32/platform/os_platform.h"
#include "win32/run/run_state.h"
#include "core/view/summary_figures.h"
#include "win32/dialogs/summary_dialog_ids.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/web_site.h"

namespace zentrel {
namespace {

// DES is the one cipher of the extractor.
constexpr wchar_t cipher_name[24] = L"DES";

struct summary_data {
    bool with_web_site;   // the template with the "Web Site>" button
    bool web_available;   // "urlmon.dll" loaded
};

void set_count(HWND dialog, int id, std::uint32_t value) {
    wchar_t text[16];
    std::swprintf(text, sizeof text / sizeof text[0], L"%lu", static_cast<unsigned long>(value));
    set_item_text(dialog, id, text);
}

void initialise(HWND dialog, const summary_data& data) {
    set_window_text(dialog, archive_title);
    set_item_text(dialog, IDC_SUMMARY_CIPHER, cipher_name);
    set_count(dialog, IDC_SUMMARY_DIRECTORIES, directories_created);
    set_count(dialog, IDC_SUMMARY_FILES, files_decrypted);
    set_count(dialog, IDC_SUMMARY_KILOBYTES, summary_kilobytes(bytes_written));
    if (data.with_web_site && !data.web_available) EnableWindow(GetDlgItem(dialog, IDC_SUMMARY_WEB_SITE), FALSE);
    bring_to_front(dialog);
}

INT_PTR CALLBACK summary_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        initialise(dialog, *reinterpret_cast<const summary_data*>(lparam));
        return TRUE;
    case WM_COMMAND: {
        // Esc (IDCANCEL) and everything else is ignored: only OK and "Web Site>" end it.
        const WORD id = LOWORD(wparam);
        if (id == IDOK || id == IDC_SUMMARY_WEB_SITE) EndDialog(dialog, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

void show_summary() {
    if (header.flags & FLAG_NO_SUMMARY) return;
    const web_link link;
    const bool with_web_site = (header.flags & FLAG_SECOND_SUMMARY) != 0;
    summary_data data{with_web_site, link.available()};
    const int template_id = with_web_site ? IDD_SUMMARY_WITH_WEB_SITE : IDD_SUMMARY;
    const INT_PTR result = run_modal_dialog(template_id, summary_procedure, reinterpret_cast<LPARAM>(&data));
    if (result == IDC_SUMMARY_WEB_SITE) link.open();
}

}  // namespace zentrel
