/*
 * Loads ANSI texts from the run module's string table and shows them in an owner-less error box,
 * converting only the caption from UTF-16; show_error_message links the two through a buffer of
 * text_limit bytes.
 */
#include "win32/dialogs/message_box.h"

#include <windows.h>

#include <string>

#include "win32/dialogs/dialog_support.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

namespace {

// Error icon, task modal, set to the foreground, OK only.
constexpr UINT error_box_style = MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_OK;
static_assert(error_box_style == 0x00012010, "the error box style");

// Uses the executable's own module while instance is still unset, so early errors can still find
// their texts.
HINSTANCE resource_module() { return instance != nullptr ? instance : GetModuleHandleA(nullptr); }

}  // namespace

int load_message(message_id id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    // The buffer is emptied before and after the load, so a missing id leaves an empty string.
    buffer[0] = '\0';
    const int length = LoadStringA(resource_module(), id, buffer, size);
    if (length <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    return length;
}

void show_error_box(const wchar_t* title, const char* text) {
    const std::string caption = wide_to_ansi(title);
    MessageBoxA(nullptr, text, caption.c_str(), error_box_style);
}

void show_error_message(const wchar_t* title, message_id message, int text_limit) {
    if (text_limit <= 0) return;
    std::string text(static_cast<std::size_t>(text_limit), '\0');
    load_message(message, &text[0], text_limit);
    show_error_box(title, text.c_str());
}

}  // namespace zentrel
