// Directory IDs: a path that begins with an ID name and a vertical bar ("Windows|ztuns.exe")
// has the ID replaced by the matching directory of this machine, ending with a backslash.
#pragma once

#include <windows.h>

namespace zentrel {

// Where User| leads: the run's target directory (ANSI, 259 characters at most), chosen by
// the person when none has been given yet. Asked only for paths that begin with User|.
class user_directory_source {
public:
    virtual const char* user_directory() = 0;

protected:
    ~user_directory_source() = default;
};

// Both work in place on a buffer of 260 code units (MAX_PATH). A result that would not fit
// in 259 code units is refused with sys_error ERROR_FILENAME_EXCED_RANGE (never truncated,
// never overflowed), the path unchanged.
// User, Current, DriveC, ProgramFiles, Windows, System, Temp, Documents, ...
void expand_system_ids(wchar_t* path, user_directory_source& user);
// Desktop, CommonDesktop, Favorites, ... CommonStartup
void expand_shell_ids(wchar_t* path);

}  // namespace zentrel
