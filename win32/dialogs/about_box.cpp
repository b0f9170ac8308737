/*
 * Fills and runs the modal about box. show_about probes the web link and passes an about_data
 * block to the dialog through its lparam. On WM_INITDIALOG, about_procedure fills the caption and
 * two usage lines from the program's display name. Exceptions raised while filling are stored in
 * about_data and rethrown after the dialog returns, so they never pass through the system's window
 * frames. The dialog's result decides whether the web link is opened afterwards.
 */
#include "win32/dialogs/about_box.h"

#include <windows.h>

#include <cstring>
#include <exception>

#include "core/base/errors.h"
#include "core/base/text_fill.h"
#include "core/run/command_line_tokens.h"
#include "win32/dialogs/about_box_ids.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/web_site.h"
#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/wide_string.h"

namespace zentrel {
namespace {

struct about_data {
    const about_content& content;
    bool web_available;          // "urlmon.dll" loaded
    std::exception_ptr failure;  // raised while initialising, carried out of the dialog
};

// The executable's own path: the one given, else asked of the system.
void own_path(const char* given, char (&path)[path_buffer_size]) {
    // An empty given path counts as absent, so the system is asked for the module's own file name
    // instead.
    if (given != nullptr && given[0] != '\0') {
        lstrcpynA(path, given, sizeof path);
    } else if (GetModuleFileNameA(nullptr, path, sizeof path) == 0) {
        raise_last_error();
    }
}

// One command-line line: a message-table format with one %s, filled with the name, set as an
// ANSI text.
void set_usage_line(HWND dialog, int id, message_id message, const char* name) {
    wide_string format;
    format.load(message, instance);
    char line[path_buffer_size + 64];
    // The name's address is passed as a one-element argument array, which fills the format's
    // single %s.
    fill_text(line, sizeof line, format.narrow(), &name, 1);
    SetDlgItemTextA(dialog, id, line);
}

void initialise(HWND dialog, const about_data& data) {
    set_window_text(dialog, data.content.title);
    char path[path_buffer_size] = {};
    own_path(data.content.program_path, path);
    wide_string name;
    program_display_name(path, name);
    const char* ansi_name = name.narrow();
    set_usage_line(dialog, IDC_ABOUT_HELP_LINE, MSG_USAGE_HELP, ansi_name);
    set_usage_line(dialog, IDC_ABOUT_USAGE_LINE, MSG_USAGE, ansi_name);
    // Without the web link the button stays visible but disabled, so the box can end only with OK.
    if (!data.web_available) EnableWindow(GetDlgItem(dialog, IDC_ABOUT_WEB_SITE), FALSE);
    bring_to_front(dialog);
}

INT_PTR CALLBACK about_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        about_data* data = reinterpret_cast<about_data*>(lparam);
        try {
            initialise(dialog, *data);
        } catch (...) {
            data->failure = std::current_exception();
            EndDialog(dialog, 0);
        }
        // TRUE is returned even after EndDialog; show_about checks the stored failure before it
        // looks at the result.
        return TRUE;
    }
    case WM_COMMAND: {
        // Esc (IDCANCEL) and everything else is ignored: only OK and "Web Site>" end it.
        const WORD id = LOWORD(wparam);
        if (id == IDOK || id == IDC_ABOUT_WEB_SITE) EndDialog(dialog, id);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

void program_display_name(const char* path, wide_string& name) {
    const wide_string wide_path(path);
    split_path(wide_path.c_str(), nullptr, nullptr, &name, nullptr);
    wchar_t trimmed[path_buffer_size] = {};
    // The copy is clamped to path_buffer_size minus one characters, so the zero-filled trimmed
    // buffer keeps its terminator.
    const std::uint32_t length = name.length() < path_buffer_size ? name.length() : path_buffer_size - 1;
    std::memcpy(trimmed, name.c_str(), std::size_t{length} * sizeof(wchar_t));
    normalize_spaces(trimmed);
    name.assign(trimmed);
    name.capitalize_words(L"");
}

void show_about(const about_content& content) {
    const web_link link;
    about_data data{content, link.available(), nullptr};
    const INT_PTR result = run_modal_dialog(IDD_ABOUT_BOX, about_procedure, reinterpret_cast<LPARAM>(&data));
    if (data.failure) std::rethrow_exception(data.failure);
    // The site opens only after the dialog has closed, and only when the box ended through the web
    // site button.
    if (result == IDC_ABOUT_WEB_SITE) link.open();
}

}  // namespace zentrel
