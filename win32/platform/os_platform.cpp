#include "win32/platform/os_platform.h"

#include <cstring>

#include "core/base/errors.h"
#include "win32/platform/system_library.h"

namespace zentrel {

namespace {

// The version record (the 148-byte ANSI form) and the status of the query that filled it. A
// non-zero size field marks the record as asked for.
OSVERSIONINFOA os_version;
std::int32_t os_version_status;

using send_input_function = UINT(WINAPI*)(UINT, LPINPUT, int);

// One zeroed input record (a mouse input without movement or buttons). Windows grants the
// foreground to a process that has just received input, so this lets SetForegroundWindow
// succeed for a process started from a console or another program.
// False when the library cannot be loaded.
bool send_empty_input() {
    HMODULE user = load_system_library("User32.dll", DONT_RESOLVE_DLL_REFERENCES);
    if (user == nullptr) return false;
    auto send_input = reinterpret_cast<send_input_function>(reinterpret_cast<void*>(GetProcAddress(user, "SendInput")));
    if (send_input != nullptr) {
        INPUT input;
        std::memset(&input, 0, sizeof input);
        send_input(1, &input, sizeof input);
    }
    FreeLibrary(user);
    return true;
}

// The query runs once before the entry point too.
[[maybe_unused]] const std::int32_t initial_os_version_status = query_os_version();

}  // namespace

std::int32_t query_os_version() {
    if (os_version.dwOSVersionInfoSize != 0) return os_version_status;
    std::memset(&os_version, 0, sizeof os_version);
    os_version.dwOSVersionInfoSize = sizeof os_version;
    if (GetVersionExA(&os_version)) {
        os_version_status = 0;
    } else {
        os_version_status = hresult_from_code(static_cast<std::int32_t>(GetLastError()));
    }
    return os_version_status;
}

bool is_nt_platform() {
    query_os_version();
    return os_version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

bool is_nt_6_or_later() { return is_nt_platform() && os_version.dwMajorVersion >= 6; }

bool bring_to_front(HWND window) {
    if (!IsWindow(window)) return false;
    if (GetForegroundWindow() == window) return true;
    if (!send_empty_input()) return false;
    const bool brought = SetForegroundWindow(window) != FALSE;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    return brought;
}

}  // namespace zentrel
