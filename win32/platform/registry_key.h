// registry_key: the owner of one registry key handle. create_subkey walks down a path: the new
// key replaces (and closes) the one held before. Names and values are UTF-16, handed to the
// registry as they are on the NT family and in their exact ANSI form elsewhere. Failures
// raise sys_error: 1010 (no key held), E_INVALIDARG (no subkey name), ERROR_INVALID_NAME (a
// text the ANSI code page cannot hold), or the registry call's own code.
#pragma once

#include <windows.h>

#include <string>

namespace zentrel {

class registry_key {
public:
    registry_key() = default;
    ~registry_key() { close(); }
    registry_key(const registry_key&) = delete;
    registry_key& operator=(const registry_key&) = delete;

    // Closes the current key, then holds the given one (a predefined root such as
    // HKEY_LOCAL_MACHINE, or an open key that this object now owns).
    void attach(HKEY key);
    // Opens or creates the named subkey with the given access and holds it instead of the
    // current key. Returns REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
    DWORD create_subkey(const wchar_t* name, REGSAM access);
    // A REG_SZ value with its terminator counted; null name: the default value; null data: "".
    void set_string(const wchar_t* name, const wchar_t* data);
    // A string value (REG_SZ or REG_EXPAND_SZ, unexpanded); false when there is none.
    bool get_string(const wchar_t* name, std::wstring& data);
    // Closes the held key unless it is none or a predefined root (0x80000000 to 0x80000006).
    void close();

    HKEY key() const { return key_; }

private:
    HKEY key_ = nullptr;
    // An owned heap block freed on close; nothing in this program sets it.
    void* extra_ = nullptr;
};

}  // namespace zentrel
