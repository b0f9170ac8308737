// Loading system libraries without letting a planted DLL beside the executable (a download
// folder) take their place.
#pragma once

#include <windows.h>

namespace zentrel {

// Restricts the search for libraries loaded later to the system directory, where the system
// offers that (SetDefaultDllDirectories), else removes the current directory from the
// search (SetDllDirectoryW with an empty text). Called first thing in the entry point.
void restrict_library_search();

// Loads a library of the system directory by its full path (GetSystemDirectoryA, a
// backslash, name) with LoadLibraryExA and the given flags. Null on failure, with the last
// error set (ERROR_FILENAME_EXCED_RANGE when the path would not fit in MAX_PATH).
HMODULE load_system_library(const char* name, DWORD flags = 0);

}  // namespace zentrel
