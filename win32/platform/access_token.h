// Whether an access token carries an administrator's full rights. Under User Account Control
// an administrator's programs run with a limited token unless elevated; only the token, not
// the account, tells whether writes to the Windows directory or HKLM would really succeed.
#pragma once

#include <windows.h>

namespace zentrel {

// True when the token is elevated (TokenElevation) and the Administrators group is enabled
// in it (CheckTokenMembership on an identification copy, so a group kept for denying only
// does not count). Needs Windows Vista or later and a token opened with TOKEN_QUERY and
// TOKEN_DUPLICATE; a failing call raises sys_error with the last error.
bool is_elevated_administrator(HANDLE token);

// The same for the token of this process.
bool process_is_elevated_administrator();

}  // namespace zentrel
