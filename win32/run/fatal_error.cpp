#include "win32/run/fatal_error.h"

#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "win32/run/run_state.h"
#include "win32/platform/text_conversion.h"
#include "win32/objects/picture_objects.h"
#include "win32/dialogs/progress_dialog.h"

namespace zentrel {

namespace {

// Both texts of a fatal error are cut to 199 characters.
constexpr int fatal_text_size = 200;
// Error icon, task modal, set to the foreground, OK only.
constexpr UINT error_box_style = MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_OK;
static_assert(error_box_style == 0x00012010, "the error box style");

HINSTANCE resource_module() {
    return instance != nullptr ? instance : GetModuleHandleA(nullptr);
}

// The system's text for an error code: no inserts, no line breaks of its own, neutral
// language. Empty when the system has no text for it.
void format_system_text(DWORD code, char* buffer, DWORD size) {
    buffer[0] = '\0';
    const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    if (FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, size, nullptr) == 0) {
        buffer[0] = '\0';
    }
}

void show_error_box(const char* text) {
    const std::string caption = wide_to_ansi(archive_title);
    MessageBoxA(nullptr, text, caption.c_str(), error_box_style);
}

// Shows the message (null: none) with the system text of error_code on a second line when
// asked, then leaves the process with exit code 1.
[[noreturn]] void report_and_exit(const char* message, bool with_system_text, DWORD error_code) {
    char system_text[fatal_text_size];
    char shown[2 * fatal_text_size + 1];
    const char* text = message;
    if (with_system_text) {
        format_system_text(error_code, system_text, sizeof system_text);
        if (message != nullptr) {
            std::snprintf(shown, sizeof shown, "%s\n%s", message, system_text);
            text = shown;
        } else {
            text = system_text;
        }
    }
    if (text != nullptr) show_error_box(text);
    release_picture_files();
    CoUninitialize();
    ExitProcess(1);
}

}  // namespace

int load_message(message_id id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    const int length = LoadStringA(resource_module(), id, buffer, size);
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    return length;
}

void fatal_error(message_id message, bool with_system_text) {
    // The system text belongs to the error that led here: take it before any other call.
    const DWORD error_code = GetLastError();
    close_progress_dialog();
    char text[fatal_text_size];
    load_message(message, text, sizeof text);
    report_and_exit(text, with_system_text, error_code);
}

void fatal_error_text(const char* text, bool with_system_text) {
    const DWORD error_code = GetLastError();
    close_progress_dialog();
    if (text == nullptr) report_and_exit(nullptr, with_system_text, error_code);
    char copy[fatal_text_size];
    std::strncpy(copy, text, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    report_and_exit(copy, with_system_text, error_code);
}

void show_error_message(message_id message, int text_limit) {
    if (text_limit <= 0) return;
    std::string text(static_cast<std::size_t>(text_limit), '\0');
    load_message(message, &text[0], text_limit);
    show_error_box(text.c_str());
}

}  // namespace zentrel
