// The "ZT-*.tmp" files in the system's temporary folder: the extractor keeps its screen
// pictures there while it loads them, and none may outlive a run.
#pragma once

#include <windows.h>

#include <set>
#include <string>

namespace zentrel::testing_support {

inline std::set<std::string> temporary_pictures() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    std::set<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((std::string(temp) + "ZT-*.tmp").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.insert(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
}

}  // namespace zentrel::testing_support
