#include "win32/objects/uninstall_registration.h"

#include <objbase.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "win32/platform/last_error.h"
#include "win32/platform/registry_key.h"
#include "win32/platform/text_conversion.h"
#include "win32/platform/wide_string.h"

namespace zentrel {
namespace {

constexpr char uninstall_list_key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr std::size_t guid_text_units = 39;  // braced, 38 characters and a terminator

std::string ansi_of(const wide_string& text) { return wide_to_ansi(text.c_str()); }

}  // namespace

// The path is quoted so that a Windows directory with spaces cannot start a different program.
void run_uninstaller_registration(const wchar_t* uninstaller_path) {
    std::string command_line = "\"" + wide_to_ansi(uninstaller_path) + "\" /Register";
    std::vector<char> buffer(command_line.begin(), command_line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        raise_last_error();
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
}

void register_uninstall(const wide_string& key_name, const wide_string& display_name,
                        const wide_string& uninstaller, const wide_string& log) {
    registry_key key;
    key.attach(HKEY_LOCAL_MACHINE);
    key.create_subkey(uninstall_list_key, KEY_CREATE_SUB_KEY);
    std::string subkey;
    if (key_name.length() == 0) {
        GUID guid;
        const HRESULT created = CoCreateGuid(&guid);
        if (FAILED(created)) throw sys_error{static_cast<std::int32_t>(created)};
        wchar_t text[guid_text_units];
        if (StringFromGUID2(guid, text, static_cast<int>(guid_text_units)) == 0)
            throw sys_error{static_cast<std::int32_t>(E_INVALIDARG)};
        subkey = wide_to_ansi(text);
    } else {
        subkey = ansi_of(key_name);
    }
    key.create_subkey(subkey.c_str(), KEY_SET_VALUE);
    key.set_string("DisplayName", ansi_of(display_name).c_str());
    key.set_string("DisplayIcon", ansi_of(uninstaller).c_str());
    const std::string command = "\"" + ansi_of(uninstaller) + "\" \"" + ansi_of(log) + "\"";
    key.set_string("UninstallString", command.c_str());
    key.close();
}

}  // namespace zentrel
