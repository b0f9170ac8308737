// Directory IDs: a path that begins with an ID name and a vertical bar ("Windows|ztuns.exe")
// has the ID replaced by the matching directory of this machine, ending with a backslash.
#pragma once

#include <windows.h>

namespace zentrel {

// Both work in place on a buffer of 260 code units (MAX_PATH). A result that would not fit
// in 259 code units is refused with a message (never truncated, never overflowed).
void expand_system_ids(wchar_t* path);  // User, Current, DriveC, ProgramFiles, Windows, ...
void expand_shell_ids(wchar_t* path);   // Desktop, CommonDesktop, Favorites, ... CommonStartup

}  // namespace zentrel
