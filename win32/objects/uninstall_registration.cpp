#include "win32/objects/uninstall_registration.h"

#include <objbase.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/registry_key.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {
namespace {

constexpr wchar_t uninstall_list_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr std::size_t guid_text_units = 39;  // braced, 38 characters and a terminator

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// A new braced GUID, the key name of an installation without a name.
std::wstring new_guid_text() {
    GUID guid;
    const HRESULT created = CoCreateGuid(&guid);
    if (FAILED(created)) throw sys_error{static_cast<std::int32_t>(created)};
    wchar_t text[guid_text_units];
    if (StringFromGUID2(guid, text, static_cast<int>(guid_text_units)) == 0) {
        throw sys_error{static_cast<std::int32_t>(E_INVALIDARG)};
    }
    return text;
}

}  // namespace

// The path is quoted so that a Windows directory with spaces cannot start a different program.
void run_uninstaller_registration(const wchar_t* uninstaller_path) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    PROCESS_INFORMATION process{};
    const std::wstring command_line = quoted(uninstaller_path) + L" /Register";
    BOOL started = FALSE;
    if (is_nt_platform()) {
        std::vector<wchar_t> buffer(command_line.begin(), command_line.end());
        buffer.push_back(L'\0');
        started = CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    } else {
        const std::string ansi = ansi_name(command_line.c_str());
        std::vector<char> buffer(ansi.begin(), ansi.end());
        buffer.push_back('\0');
        STARTUPINFOA startup_ansi{};
        startup_ansi.cb = sizeof(startup_ansi);
        startup_ansi.dwFlags = STARTF_FORCEOFFFEEDBACK;
        started = CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup_ansi,
                                 &process);
    }
    if (!started) raise_last_error();
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
}

void register_uninstall(const std::wstring& key_name, const std::wstring& display_name, const std::wstring& uninstaller,
                        const std::wstring& log) {
    registry_key key;
    key.attach(HKEY_LOCAL_MACHINE);
    key.create_subkey(uninstall_list_key, KEY_CREATE_SUB_KEY);
    const std::wstring subkey = key_name.empty() ? new_guid_text() : key_name;
    const std::wstring command = quoted(uninstaller) + L" " + quoted(log);
    const DWORD disposition = key.create_subkey(subkey.c_str(), KEY_SET_VALUE | KEY_QUERY_VALUE);
    // An entry of that name that another installation made stays that installation's: only
    // an entry this extractor made for the same log (an earlier run of the same parcel) is
    // written again.
    std::wstring existing;
    if (disposition == REG_OPENED_EXISTING_KEY && (!key.get_string(L"UninstallString", existing) || existing != command)) {
        throw sys_error{ERROR_ALREADY_EXISTS};
    }
    key.set_string(L"DisplayName", display_name.c_str());
    key.set_string(L"DisplayIcon", uninstaller.c_str());
    key.set_string(L"UninstallString", command.c_str());
    key.close();
}

}  // namespace zentrel
