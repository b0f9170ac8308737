// The "Select Target Directory" dialog: where paths with the User ID are extracted.
#pragma once

#include "win32/platform/path_functions.h"

namespace zentrel {

// Shows the drives and folders in a tree with current (the target so far, ANSI; empty or
// null: the current directory) preselected, and an edit box for a typed path. True when the
// user chose OK: chosen then holds the target, ending with a backslash, a typed path made
// with its missing parents. False for Cancel, Esc and the close box. An empty or root-only
// entry fails with MSG_INVALID_DIRECTORY, a folder that cannot be made or listed with
// MSG_SYSTEM_ERROR and the system's text.
bool choose_target_directory(const char* current, char (&chosen)[path_buffer_size]);

}  // namespace zentrel
