#include "win32/platform/access_token.h"

#include "win32/platform/last_error.h"

namespace zentrel {

namespace {

using check_membership_function = BOOL(WINAPI*)(HANDLE, PSID, PBOOL);

// BUILTIN\Administrators (S-1-5-32-544): the NT authority, the built-in domain, its
// Administrators alias.
struct administrators_sid {
    BYTE revision = SID_REVISION;
    BYTE sub_authority_count = 2;
    SID_IDENTIFIER_AUTHORITY authority = {SECURITY_NT_AUTHORITY};
    DWORD sub_authorities[2] = {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS};
};

// Closes a handle on every way out.
class handle_owner {
public:
    explicit handle_owner(HANDLE handle) : handle_(handle) {}
    ~handle_owner() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    handle_owner(const handle_owner&) = delete;
    handle_owner& operator=(const handle_owner&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

bool is_elevated(HANDLE token) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) raise_last_error();
    return elevation.TokenIsElevated != 0;
}

bool has_enabled_administrators_group(HANDLE token) {
    // Looked up at run time: systems before Windows 2000 lack it, and the extractor must still
    // load there.
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    const auto check_membership = advapi == nullptr ? nullptr
                                                    : reinterpret_cast<check_membership_function>(
                                                          reinterpret_cast<void*>(GetProcAddress(advapi, "CheckTokenMembership")));
    if (check_membership == nullptr) raise_last_error();
    // The membership check wants an impersonation token; a process token is a primary one.
    HANDLE copy = nullptr;
    if (!DuplicateToken(token, SecurityIdentification, &copy)) raise_last_error();
    handle_owner identification(copy);
    administrators_sid administrators;
    BOOL member = FALSE;
    if (!check_membership(identification.get(), reinterpret_cast<PSID>(&administrators), &member)) raise_last_error();
    return member != FALSE;
}

}  // namespace

bool is_elevated_administrator(HANDLE token) { return is_elevated(token) && has_enabled_administrators_group(token); }

bool process_is_elevated_administrator() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) raise_last_error();
    handle_owner owner(token);
    return is_elevated_administrator(owner.get());
}

}  // namespace zentrel
