// Where the key file comes from: the /k name, the ZTDEFKEY default, or the open-file dialog.
#pragma once

#include "win32/run/run_state.h"

namespace zentrel {

// Fills name (path_buffer_size bytes, ANSI) with the next key file to try and returns true
// when the user chose it in the open-file dialog, false when it came from /k or the default:
//   1. key_file_name (/k), when set and an existing path: converted to ANSI, freed and set to
//      null. A name that exists nowhere (or does not fit the buffer) stays set and is skipped.
//   2. default_name (ZTDEFKEY, ANSI), when not empty and an existing path: copied, then
//      emptied so that it is tried once.
//   3. The open-file dialog, titled "Select Key File", starting at the root of the Windows
//      directory's drive with "KeyFile.kf". Cancel or a failure of the dialog ends the process
//      with exit code 1 and no message.
// Failures of the existence check raise sys_error.
bool get_key_file_name(char name[path_buffer_size], char default_name[path_buffer_size]);

}  // namespace zentrel
