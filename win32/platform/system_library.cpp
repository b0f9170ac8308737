#include "win32/platform/system_library.h"

#include <cstring>

namespace zentrel {

namespace {

using set_default_dll_directories_function = BOOL(WINAPI*)(DWORD);
using set_dll_directory_function = BOOL(WINAPI*)(LPCWSTR);

}  // namespace

void restrict_library_search() {
    // Looked up at run time: older systems export neither function.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return;
    auto set_default_directories = reinterpret_cast<set_default_dll_directories_function>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (set_default_directories != nullptr && set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
    auto set_directory = reinterpret_cast<set_dll_directory_function>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW")));
    if (set_directory != nullptr) set_directory(L"");
}

DWORD system_library_search_flag() {
    // The loader takes the LOAD_LIBRARY_SEARCH_ flags where it exports AddDllDirectory; an older
    // one refuses them with ERROR_INVALID_PARAMETER.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr) return LOAD_LIBRARY_SEARCH_SYSTEM32;
    return LOAD_WITH_ALTERED_SEARCH_PATH;
}

HMODULE load_system_library(const char* name, DWORD flags) {
    char path[MAX_PATH];
    const UINT directory_length = GetSystemDirectoryA(path, MAX_PATH);
    if (directory_length == 0) return nullptr;
    const std::size_t name_length = std::strlen(name);
    // The directory, a backslash, the name and a terminator.
    if (directory_length >= MAX_PATH || name_length >= MAX_PATH - directory_length - 1) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    path[directory_length] = '\\';
    std::memcpy(path + directory_length + 1, name, name_length + 1);
    return LoadLibraryExA(path, nullptr, flags | system_library_search_flag());
}

}  // namespace zentrel
