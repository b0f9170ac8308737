// Loading system libraries without letting a planted DLL beside the executable (a download
// folder) take their place.
#pragma once

#include <windows.h>

namespace zentrel {

// Restricts the search for libraries loaded later to the system directory, where the system
// offers that (SetDefaultDllDirectories), else removes the current directory from the
// search (SetDllDirectoryW with an empty text). Called first thing in the entry point.
void restrict_library_search();

// The search flag that makes a library loaded by full path take its own dependencies from the
// system directory too: LOAD_LIBRARY_SEARCH_SYSTEM32 where the system knows that flag
// (Windows 8, and Vista and 7 with the update that brought AddDllDirectory), else
// LOAD_WITH_ALTERED_SEARCH_PATH, with which they are searched from the library's own
// directory first instead of the executable's.
DWORD system_library_search_flag();

// Loads a library of the system directory by its full path (GetSystemDirectoryA, a
// backslash, name) with LoadLibraryExA, the given flags and system_library_search_flag().
// Null on failure, with the last error set (ERROR_FILENAME_EXCED_RANGE when the path would
// not fit in MAX_PATH).
HMODULE load_system_library(const char* name, DWORD flags = 0);

}  // namespace zentrel
