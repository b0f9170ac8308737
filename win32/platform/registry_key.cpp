#include "win32/platform/registry_key.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/base/errors.h"

namespace zentrel {
namespace {

bool is_predefined_root(HKEY key) {
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    return value >= 0x80000000u && value <= 0x80000006u;
}

void check(LONG result) {
    if (result != ERROR_SUCCESS) throw sys_error{static_cast<std::int32_t>(result)};
}

}  // namespace

void registry_key::attach(HKEY key) {
    close();
    key_ = key;
}

DWORD registry_key::create_subkey(const char* name, REGSAM access) {
    if (key_ == nullptr) throw sys_error{SYS_BAD_KEY};
    if (name == nullptr) throw sys_error{static_cast<std::int32_t>(E_INVALIDARG)};
    HKEY subkey = nullptr;
    DWORD disposition = 0;
    check(RegCreateKeyExA(key_, name, 0, nullptr, 0, access, nullptr, &subkey, &disposition));
    attach(subkey);
    return disposition;
}

void registry_key::set_string(const char* name, const char* data) {
    if (key_ == nullptr) throw sys_error{SYS_BAD_KEY};
    const char* text = data != nullptr ? data : "";
    const DWORD size = static_cast<DWORD>(std::strlen(text) + 1);
    check(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size));
}

void registry_key::close() {
    if (key_ != nullptr && !is_predefined_root(key_)) RegCloseKey(key_);
    key_ = nullptr;
    std::free(extra_);
    extra_ = nullptr;
}

}  // namespace zentrel
