#include "win32/dialogs/overwrite_prompt.h"

#include <windows.h>

#include <exception>
#include <string>

#include "core/base/errors.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/overwrite_prompt_ids.h"
#include "win32/dialogs/screen_windows.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {
namespace {

constexpr int question_limit = 60;  // the question's template: 59 characters and a terminator

// What the dialog procedure receives, and an exception raised inside it, which is carried out
// of the dialog instead of through the system's frames.
struct prompt_data {
    const overwrite_question& question;
    std::exception_ptr failure;
};

// The question's template from the message table: UTF-16 where the system loads it, else the
// ANSI text converted.
std::wstring question_template() {
    wchar_t text[question_limit] = {};
    if (LoadStringW(instance, MSG_FILE_EXISTS, text, question_limit) > 0) return text;
    char ansi[question_limit] = {};
    if (LoadStringA(instance, MSG_FILE_EXISTS, ansi, question_limit) > 0) return ansi_to_wide(ansi);
    throw sys_error{static_cast<std::int32_t>(GetLastError())};
}

// The template with its "%s" replaced by the name ("%%" stands for "%").
std::wstring question_for(const wchar_t* name) {
    std::wstring format = question_template();
    std::wstring text;
    bool name_placed = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size()) {
            if (format[i + 1] == L'%') {
                text += L'%';
                ++i;
                continue;
            }
            if (format[i + 1] == L's' && !name_placed) {
                text += name;
                name_placed = true;
                ++i;
                continue;
            }
        }
        text += format[i];
    }
    return text;
}

void initialise(HWND dialog, const overwrite_question& question) {
    set_window_text(dialog, question.title);
    set_item_text(dialog, IDC_OVERWRITE_TEXT, question_for(question.name).c_str());
    ShowWindow(dialog, SW_SHOW);
    bring_to_front(dialog);
}

bool is_answer(WORD id) {
    return id == IDCANCEL || id == IDC_REPLACE || id == IDC_REPLACE_ALL || id == IDC_SKIP || id == IDC_SKIP_ALL;
}

INT_PTR CALLBACK prompt_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: {
        prompt_data* data = reinterpret_cast<prompt_data*>(lparam);
        try {
            initialise(dialog, data->question);
        } catch (...) {
            data->failure = std::current_exception();
            EndDialog(dialog, 0);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (is_answer(LOWORD(wparam))) EndDialog(dialog, LOWORD(wparam));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

std::optional<overwrite_answer> overwrite_answer_of(std::intptr_t result) {
    switch (result) {
    case IDC_REPLACE: return overwrite_answer::replace;
    case IDC_REPLACE_ALL: return overwrite_answer::replace_all;
    case IDC_SKIP: return overwrite_answer::skip;
    case IDC_SKIP_ALL: return overwrite_answer::skip_all;
    case IDCANCEL: return overwrite_answer::cancel;
    default: return std::nullopt;
    }
}

overwrite_answer ask_overwrite(const overwrite_question& question) {
    prompt_data data{question, nullptr};
    const INT_PTR result = run_modal_dialog(IDD_OVERWRITE_PROMPT, prompt_procedure, reinterpret_cast<LPARAM>(&data));
    // The background shows again where the prompt was, before the extraction goes on without
    // dispatching messages.
    if (HWND background = background_window()) {
        InvalidateRect(background, nullptr, FALSE);
        UpdateWindow(background);
    }
    if (data.failure) std::rethrow_exception(data.failure);
    if (result == -1) {
        const DWORD error = GetLastError();
        throw sys_error{error != 0 ? static_cast<std::int32_t>(error) : static_cast<std::int32_t>(E_FAIL)};
    }
    const std::optional<overwrite_answer> answer = overwrite_answer_of(result);
    // Only the answer buttons end the prompt; anything else could not have come from it.
    if (!answer) throw sys_error{static_cast<std::int32_t>(E_FAIL)};
    return *answer;
}

}  // namespace zentrel
