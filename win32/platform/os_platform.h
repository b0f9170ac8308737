// The operating-system query and the foreground activation every dialog uses.
#pragma once

#include <windows.h>

#include <cstdint>

namespace zentrel {

// The first call asks the system for its version (148-byte ANSI record) and keeps the status:
// 0 on success, else the last error as an HRESULT. Later calls return the kept status.
std::int32_t query_os_version();
// True on the Windows NT family (platform id 2): UTF-16 window calls, all-users folders.
bool is_nt_platform();
// True on the NT family from version 6 (Windows Vista) on, where User Account Control gives an
// administrator's programs a limited token unless they are elevated.
bool is_nt_6_or_later();
// Makes window the foreground window (restoring it when minimised); false when it is not a
// window or the system refused.
bool bring_to_front(HWND window);

}  // namespace zentrel
