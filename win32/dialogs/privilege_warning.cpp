#include "win32/dialogs/privilege_warning.h"

#include <windows.h>
#include <lm.h>

#include <cstdint>
#include <string>

#include "core/base/errors.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/privilege_warning_ids.h"
#include "win32/platform/access_token.h"
#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/system_library.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {
namespace {

constexpr DWORD user_name_units = 128;  // 127 characters and a terminator

using user_get_info_function = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
using buffer_free_function = NET_API_STATUS(WINAPI*)(LPVOID);

// "Netapi32.dll" from the system directory, unloaded on every way out.
class network_library {
public:
    network_library() : module_(load_system_library("Netapi32.dll")) {
        if (module_ == nullptr) raise_last_error();
    }
    ~network_library() { FreeLibrary(module_); }
    network_library(const network_library&) = delete;
    network_library& operator=(const network_library&) = delete;

    // The entry point, or sys_error with the last error when the library lacks it.
    template <typename function>
    function entry(const char* name) const {
        FARPROC address = GetProcAddress(module_, name);
        if (address == nullptr) raise_last_error();
        return reinterpret_cast<function>(reinterpret_cast<void*>(address));
    }

private:
    HMODULE module_;
};

std::wstring current_user_name() {
    char name[user_name_units] = {};
    DWORD size = user_name_units;
    if (!GetUserNameA(name, &size)) raise_last_error();
    return ansi_to_wide(name);
}

// Only the two buttons end the dialog; Esc and the close box arrive as IDCANCEL, which is
// "Continue anyway...". The focus starts on "Exit", the default button, so that Enter stops
// the run: the dialog manager would put it on the first button in tab order, "Continue
// anyway...", and Enter would then go on.
INT_PTR CALLBACK warning_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;  // the focus is set
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) EndDialog(dialog, LOWORD(wparam));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool account_is_administrator() {
    const std::wstring user = current_user_name();
    network_library library;
    const auto user_get_info = library.entry<user_get_info_function>("NetUserGetInfo");
    LPBYTE buffer = nullptr;
    const NET_API_STATUS status = user_get_info(nullptr, user.c_str(), 1, &buffer);
    bool administrator = false;
    if (status == NERR_Success && buffer != nullptr) {
        administrator = reinterpret_cast<const USER_INFO_1*>(buffer)->usri1_priv == USER_PRIV_ADMIN;
    }
    if (buffer != nullptr) library.entry<buffer_free_function>("NetApiBufferFree")(buffer);
    return administrator;
}

bool is_administrator() {
    if (!is_nt_platform()) return true;
    if (is_nt_6_or_later()) return process_is_elevated_administrator();
    return account_is_administrator();
}

bool check_privileges() {
    if (is_administrator()) return true;
    const INT_PTR result =
        is_nt_platform()
            ? DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_PRIVILEGE_CHECK), nullptr, warning_procedure, 0)
            : DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_PRIVILEGE_CHECK), nullptr, warning_procedure, 0);
    return result == IDCANCEL;
}

}  // namespace zentrel
