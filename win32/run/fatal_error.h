// Reporting to the user: message boxes with texts from the message table.
#pragma once

#include <windows.h>

#include <cstddef>

#include "core/base/message_ids.h"

namespace zentrel {

// Loads a message-table text in the ANSI code page into buffer (size in bytes, the text cut
// to size - 1); returns the length.
int load_message(message_id id, char* buffer, int size);

// Reports a message (and, with with_system_text, the system's text for the thread's last
// error on a second line) and ends the process with exit code 1: closes the progress dialog,
// shows an owner-less, task-modal, foreground error box captioned with the archive title,
// releases the metafile, uninitialises COM. Never returns.
[[noreturn]] void fatal_error(message_id message, bool with_system_text);
// The same with a text instead of a message id (null: only the system text).
[[noreturn]] void fatal_error_text(const char* text, bool with_system_text);

// The same message box without ending the process: command-line errors, key-file errors,
// the password dialog's complaints. The text is cut to text_limit - 1 characters.
void show_error_message(message_id message, int text_limit = 260);

}  // namespace zentrel
