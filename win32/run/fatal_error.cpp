#include "win32/run/fatal_error.h"

#include <windows.h>

#include <cstring>

#include "core/base/text_fill.h"
#include "win32/dialogs/message_box.h"
#include "win32/run/run_progress.h"
#include "win32/run/run_sequence.h"
#include "win32/run/run_state.h"

namespace zentrel {

namespace {

// Both texts of a fatal error are cut to 199 characters.
constexpr int fatal_text_size = 200;

// The system's text for an error code: no inserts, no line breaks of its own, neutral
// language. Empty when the system has no text for it.
void format_system_text(DWORD code, char* buffer, DWORD size) {
    buffer[0] = '\0';
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    if (FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, size, nullptr) == 0) {
        buffer[0] = '\0';
    }
}

// Shows the message (null: none) with the system text of error_code on a second line when
// asked, then ends the run with exit code 1. The secrets go before anything is shown.
[[noreturn]] void report_and_end(const char* message, bool with_system_text, DWORD error_code) {
    close_progress_dialog();
    wipe_run_secrets();
    char system_text[fatal_text_size];
    char shown[2 * fatal_text_size + 1];
    const char* text = message;
    if (with_system_text) {
        format_system_text(error_code, system_text, sizeof system_text);
        if (message != nullptr) {
            const char* const lines[] = {message, system_text};
            fill_text(shown, sizeof shown, "%s\n%s", lines, 2);
            text = shown;
        } else {
            text = system_text;
        }
    }
    if (text != nullptr) show_error_box(archive_title, text);
    end_run(1);
}

}  // namespace

void fatal_error(message_id message, bool with_system_text) {
    // The system text belongs to the error that led here: take it before any other call.
    const DWORD error_code = GetLastError();
    char text[fatal_text_size];
    load_message(message, text, sizeof text);
    report_and_end(text, with_system_text, error_code);
}

void fatal_error_text(const char* text, bool with_system_text) {
    const DWORD error_code = GetLastError();
    if (text == nullptr) report_and_end(nullptr, with_system_text, error_code);
    char copy[fatal_text_size];
    std::strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    report_and_end(copy, with_system_text, error_code);
}

}  // namespace zentrel
