// The system's side of the uninstall registration: the uninstaller registers itself once,
// and the installation appears in the system's list of installed programs.
#pragma once

namespace zentrel {

class wide_string;

// Runs the uninstaller once with " /Register" (its path quoted) and waits for it to end.
void run_uninstaller_registration(const wchar_t* uninstaller_path);

// Writes DisplayName, DisplayIcon and UninstallString under HKLM's uninstall list, in a
// subkey named key_name, or a new braced GUID when key_name is empty.
void register_uninstall(const wide_string& key_name, const wide_string& display_name,
                        const wide_string& uninstaller_path, const wide_string& log_path);

}  // namespace zentrel
