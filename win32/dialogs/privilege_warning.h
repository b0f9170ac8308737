// The administrator check that a parcel may ask for before its key is set up, and the warning
// that lets a user without administrator rights stop or go on.
#pragma once

namespace zentrel {

// True when the process may write where an administrator may. From NT 6 (Windows Vista) on
// that is the process token's answer (process_is_elevated_administrator): an administrator
// whose program runs with the limited token of User Account Control is not one here, since
// the system would redirect writes to the Windows directory and HKLM to a per-user store
// and the installation would look complete without being so. On older NT it is the
// account's answer (account_is_administrator). Outside the NT family there are neither:
// always true. A failing query raises sys_error with the last error.
bool is_administrator();

// True when the account that runs the process has the administrator privilege level in the
// local account database, whatever the process token holds. A query the database cannot
// answer (an unknown or domain account) means not an administrator. Failing to get the user
// name, to load "Netapi32.dll" from the system directory or to find its entry points raises
// sys_error with the last error.
bool account_is_administrator();

// True when the run may go on: the user is an administrator, or chose "Continue anyway..."
// (or Esc, or the close box) in the owner-less warning dialog. False when the user chose
// "Exit" (or pressed Enter: the focus starts on "Exit") or the dialog could not be shown; the
// run then ends at once with exit code 0.
bool check_privileges();

}  // namespace zentrel
