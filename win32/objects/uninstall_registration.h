// The system's side of the uninstall registration: the uninstaller registers itself once,
// and the installation appears in the system's list of installed programs.
#pragma once

#include <string>

namespace zentrel {

// Runs the uninstaller once with " /Register" (its path quoted) and waits for it to end.
void run_uninstaller_registration(const wchar_t* uninstaller_path);

// Writes DisplayName, DisplayIcon and UninstallString under HKLM's uninstall list, in a
// subkey named key_name, or a new braced GUID when key_name is empty. A subkey of that name
// that exists with another UninstallString belongs to another installation and is left
// alone: sys_error ERROR_ALREADY_EXISTS.
void register_uninstall(const std::wstring& key_name, const std::wstring& display_name,
                        const std::wstring& uninstaller_path, const std::wstring& log_path);

}  // namespace zentrel
