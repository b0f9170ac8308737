// The extractor's message boxes: owner-less, task modal, in the foreground, with the error
// icon, captioned with the archive title, their texts from the message table.
#pragma once

#include "core/base/message_ids.h"

namespace zentrel {

// Loads a message-table text in the ANSI code page into buffer (size in bytes, the text cut
// to size - 1); returns the length (0, with an empty buffer, when there is no such text).
int load_message(message_id id, char* buffer, int size);

// Shows an ANSI text in the error box.
void show_error_box(const wchar_t* title, const char* text);

// Shows a message-table text, cut to text_limit - 1 characters (command-line errors, key-file
// errors, the password dialog's complaints).
void show_error_message(const wchar_t* title, message_id message, int text_limit = 260);

}  // namespace zentrel
