/*
 * Wraps one registry key handle. create_subkey opens a child of the held key and then swaps it in
 * through attach, which closes the previous key, so repeated calls on one object walk down a path.
 * Each call uses the UTF-16 registry function on the NT family and the ANSI one elsewhere. The
 * ANSI path converts names with ansi_name, so a name the code page cannot represent raises instead
 * of reaching the registry altered. check turns every non-success registry result into sys_error;
 * get_string alone answers a missing value with false.
 */
#include "win32/platform/registry_key.h"

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "core/base/errors.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {
namespace {

// Predefined roots are fixed handle values that this class never opens, so close must not pass
// them to RegCloseKey.
bool is_predefined_root(HKEY key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    return value >= 0x80000000u && value <= 0x80000006u;
}

void check(LONG result) {
    if (result != ERROR_SUCCESS) throw sys_error{static_cast<std::int32_t>(result)};
}

// A value name for the ANSI calls: null stays null.
std::string ansi_value_name(const wchar_t* name) { return name != nullptr ? ansi_name(name) : std::string(); }

}  // namespace

void registry_key::attach(HKEY key) {
    close();
    key_ = key;
}

DWORD registry_key::create_subkey(const wchar_t* name, REGSAM access) {
    if (key_ == nullptr) throw sys_error{SYS_BAD_KEY};
    if (name == nullptr) throw sys_error{static_cast<std::int32_t>(E_INVALIDARG)};
    HKEY subkey = nullptr;
    DWORD disposition = 0;
    if (is_nt_platform()) {
        check(RegCreateKeyExW(key_, name, 0, nullptr, 0, access, nullptr, &subkey, &disposition));
    } else {
        check(RegCreateKeyExA(key_, ansi_name(name).c_str(), 0, nullptr, 0, access, nullptr, &subkey, &disposition));
    }
    // The subkey was opened relative to key_, so the parent can only be closed now, inside attach,
    // after the open succeeded; on failure check has already thrown and the parent is still held.
    attach(subkey);
    return disposition;
}

void registry_key::set_string(const wchar_t* name, const wchar_t* data) {
    if (key_ == nullptr) throw sys_error{SYS_BAD_KEY};
    const wchar_t* text = data != nullptr ? data : L"";
    if (is_nt_platform()) {
        const DWORD size = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t));
        check(RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size));
        return;
    }
    const std::string value_name = ansi_value_name(name);
    const std::string ansi = ansi_name(text);
    check(RegSetValueExA(key_, name != nullptr ? value_name.c_str() : nullptr, 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(ansi.c_str()), static_cast<DWORD>(ansi.size() + 1)));
}

bool registry_key::get_string(const wchar_t* name, std::wstring& data) {
    if (key_ == nullptr) throw sys_error{SYS_BAD_KEY};
    DWORD type = 0;
    DWORD size = 0;
    LONG result = RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size);
    if (result == ERROR_FILE_NOT_FOUND) return false;
    check(result);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The extra unit, set to zero, terminates the text even when the stored value lacks a
    // terminator; for example, a size of 10 bytes gives a buffer of 6 units.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    check(RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size));
    data.assign(buffer.data());
    return true;
}

void registry_key::close() {
    if (key_ != nullptr && !is_predefined_root(key_)) RegCloseKey(key_);
    key_ = nullptr;
    std::free(extra_);
    extra_ = nullptr;
}

}  // namespace zentrel
