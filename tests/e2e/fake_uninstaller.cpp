// Stands in for the uninstaller that a parcel carries: appends its own command line and a
// line feed to "<its path>.calls" beside itself, then exits, so that a test can see whether
// and how the extractor started it.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    char path[MAX_PATH + 8];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    std::strcpy(path + length, ".calls");
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    const char* command_line = GetCommandLineA();
    DWORD written = 0;
    WriteFile(file, command_line, static_cast<DWORD>(std::strlen(command_line)), &written, nullptr);
    WriteFile(file, "\n", 1, &written, nullptr);
    CloseHandle(file);
    return 0;
}
