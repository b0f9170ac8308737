// The uninstall registration: the uninstaller travels in the parcel, an uninstall log lists
// what the extraction creates, and the installation appears in the system's list of
// installed programs.
#pragma once

#include <cstddef>

namespace zentrel {

class sys_file;
class wide_string;

// One log entry for a directory or file (shortcuts included) that the extraction created.
// Nothing is written while no log is open.
void log_file(const wchar_t* path);
void log_directory(const wchar_t* path);

// The uninstall record's name has arrived: remembers it and the uninstaller's path
// ("Windows|ztuns.exe" expanded) and opens the uninstaller in output, replacing any earlier
// one. The path goes to current_path.
void begin_uninstaller(const char16_t* name, std::size_t length, sys_file& output, wchar_t* current_path);
// The uninstaller is written and closed: opens the log ("Windows|<name>.asu") with its
// header and, when that log did not exist before, runs the uninstaller once with /Register.
void start_uninstall_log();

// Appends the checksum and closes the log; nothing when it is not open.
void close_uninstall_log();
// Writes DisplayName, DisplayIcon and UninstallString under HKLM's uninstall list, in a
// subkey named key_name, or a new braced GUID when key_name is empty.
void register_uninstall(const wide_string& key_name, const wide_string& display_name,
                        const wide_string& uninstaller_path, const wide_string& log_path);
// After the object stream: close_uninstall_log, then register_uninstall with the record's
// name (as key and display name), the uninstaller path and the log path.
void complete_uninstall_registration();

}  // namespace zentrel
