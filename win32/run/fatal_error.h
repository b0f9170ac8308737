// The report of a failure that ends the run: a message box with a text from the message
// table, then the run's one end (end_run) with exit code 1. Only the run's handler calls
// these (run_guarded); everything else raises.
#pragma once

#include "core/base/message_ids.h"

namespace zentrel {

// Reports a message (and, with with_system_text, the system's text for the thread's last
// error on a second line) and ends the run with exit code 1: closes the progress dialog,
// wipes the run's secrets, shows an owner-less, task-modal, foreground error box captioned
// with the archive title, then ends the run. Never returns.
[[noreturn]] void fatal_error(message_id message, bool with_system_text);
// The same with a text instead of a message id (null: only the system text; nothing at all:
// no box).
[[noreturn]] void fatal_error_text(const char* text, bool with_system_text);

}  // namespace zentrel
