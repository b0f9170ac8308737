// The open-file dialog for a key file, "Select Key File".
#pragma once

#include "win32/platform/path_functions.h"

namespace zentrel {

// Asks for a key file, starting at the root of the Windows directory's drive with
// "KeyFile.kf" and the filter "*.kf". True with the chosen path (ANSI) in name; false when
// the user cancelled or the dialog could not be shown. The current directory is the same
// afterwards.
bool ask_key_file_name(char (&name)[path_buffer_size]);

}  // namespace zentrel
