// What an installing parcel leaves on the machine and how the tests read it back: the
// uninstaller and its log in the Windows directory (with an independent encoding of the log),
// the registry's uninstall list, and shell links.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <zlib.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {

// A shell folder of this machine (made if missing), without a trailing backslash.
inline std::string shell_folder(int id) {
    char path[MAX_PATH] = {};
    // EXPECT_TRUE only records a failure and lets the test go on, so a failed lookup returns an
    // empty string.
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, id, TRUE));
    return path;
}

inline std::string windows_directory() {
    char path[MAX_PATH] = {};
    GetWindowsDirectoryA(path, MAX_PATH);
    std::string result = path;
    // Dropping the trailing backslash lets callers join a name with one backslash, as
    // uninstall_files does.
    if (!result.empty() && result.back() == '\\') result.pop_back();
    return result;
}

// What a saved link holds.
struct link_contents {
    // Stays false when COM could not make a shell link or the file would not load; the strings
    // then stay empty and icon_index stays -1.
    bool loaded = false;
    std::string path;
    std::string arguments;
    std::string description;
    std::string icon_file;
    int icon_index = -1;
};

inline link_contents read_link(const std::string& file) {
    link_contents contents;
    // COM is started and stopped within each call, so the function needs no COM setup from its
    // caller.
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            // The first call, with no buffer, returns the number of UTF-16 units including the
            // terminator; the second fills the buffer, because IPersistFile::Load takes a wide
            // path.
            int units = MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, nullptr, 0);
            std::wstring wide(static_cast<std::size_t>(units), L'\0');
            MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, &wide[0], units);
            if (SUCCEEDED(persist->Load(wide.c_str(), STGM_READ))) {
                contents.loaded = true;
                char text[1024];
                // Each getter starts from an empty buffer, so a getter that writes nothing gives
                // an empty field rather than the previous field's text.
                text[0] = 0;
                link->GetPath(text, sizeof text, nullptr, 0);
                contents.path = text;
                text[0] = 0;
                link->GetArguments(text, sizeof text);
                contents.arguments = text;
                text[0] = 0;
                link->GetDescription(text, sizeof text);
                contents.description = text;
                text[0] = 0;
                link->GetIconLocation(text, sizeof text, &contents.icon_index);
                contents.icon_file = text;
            }
            persist->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return contents;
}

// Removes what a test leaves in the shell folders, before and after it.
class shell_entry {
public:
    // Clearing in the constructor removes leftovers of an earlier run; copying is deleted so that
    // only one owner clears the path.
    explicit shell_entry(std::string path) : path_(std::move(path)) { scratch_folder::remove_tree(path_); }
    ~shell_entry() { scratch_folder::remove_tree(path_); }
    shell_entry(const shell_entry&) = delete;
    shell_entry& operator=(const shell_entry&) = delete;

private:
    std::string path_;
};

// A subkey of HKEY_LOCAL_MACHINE, as every registry helper below opens it.
constexpr char uninstall_list[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

inline const std::vector<std::uint8_t>& fake_uninstaller() {
    // The function-local static reads the program once, on the first call, and later calls share
    // it.
    static const std::vector<std::uint8_t> program = read_file(windows_path(ZENTREL_FAKE_UNINSTALLER));
    return program;
}

// Widens each char to one UTF-16 unit, which is right only for ASCII text.
inline std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The log as a second, plain encoding of its format computes it: the checksum is the
// complement of zlib's CRC-32 of everything before it.
class expected_log {
public:
    explicit expected_log(const std::string& name) {
        // Every 32-bit value goes out little-endian through u32.
        u32(0xA8120D27u);
        u32(0x80000000u);
        text(name);
    }
    void directory(const std::string& path) {
        u32(100);
        u32(0x8000);
        text(path);
    }
    void file(const std::string& path) {
        u32(120);
        u32(0);
        text(path);
    }
    // Works on a copy, so more entries can still be added. For example, a CRC of 0x12345678 is
    // stored as 0xEDCBA987, as the bytes 87 A9 CB ED.
    std::vector<std::uint8_t> bytes() const {
        std::vector<std::uint8_t> all = bytes_;
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, all.data(), static_cast<uInt>(all.size())));
        const std::uint32_t stored = ~crc;
        for (int i = 0; i < 4; ++i) all.push_back(static_cast<std::uint8_t>(stored >> (8 * i)));
        return all;
    }

private:
    void u32(std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    void text(const std::string& ascii) {
        // The 16-bit length counts characters, not bytes, and keeps only the low 16 bits of the
        // size. For "ab" the bytes are 02 00 61 00 62 00.
        bytes_.push_back(static_cast<std::uint8_t>(ascii.size()));
        bytes_.push_back(static_cast<std::uint8_t>(ascii.size() >> 8));
        for (char c : ascii) {
            bytes_.push_back(static_cast<std::uint8_t>(c));
            bytes_.push_back(0);
        }
    }
    std::vector<std::uint8_t> bytes_;
};

struct registry_value {
    bool found = false;
    DWORD type = 0;
    std::string data;  // with its terminator, as stored
};

inline registry_value read_value(const std::string& key_name, const char* value_name) {
    registry_value value;
    HKEY key;
    // A key that cannot be opened gives found == false.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return value;
    char data[1024];
    // On success, size holds the bytes actually stored. A value larger than the buffer makes the
    // query fail, and it then reads as not found.
    DWORD size = sizeof(data);
    if (RegQueryValueExA(key, value_name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) ==
        ERROR_SUCCESS) {
        value.found = true;
        value.data.assign(data, size);
    }
    RegCloseKey(key);
    return value;
}

inline bool key_exists(const std::string& key_name) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

inline std::set<std::string> uninstall_subkeys() {
    std::set<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, uninstall_list, 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS)
        return names;
    char name[256];
    for (DWORD index = 0;; ++index) {
        // length must be reset each round, since RegEnumKeyExA overwrites it with the characters
        // written, terminator excluded.
        DWORD length = sizeof(name);
        // The loop ends on the first failure, normally when there are no more subkeys.
        if (RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.insert(std::string(name, length));
    }
    RegCloseKey(key);
    return names;
}

inline void delete_key(const std::string& subkey) {
    // The result is not checked, so deleting a key that is already gone passes silently.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(uninstall_list) + "\\" + subkey).c_str());
}

inline std::string string_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Removes the uninstaller, its record of calls and the given logs from the Windows directory,
// before and after each test.
class uninstall_files {
public:
    explicit uninstall_files(std::vector<std::string> logs) : logs_(std::move(logs)) { remove(); }
    ~uninstall_files() { remove(); }
    std::string uninstaller() const { return windows_directory() + "\\ztuns.exe"; }
    // Matches the record that the fake uninstaller appends beside itself, its own path plus
    // ".calls".
    std::string calls() const { return uninstaller() + ".calls"; }

private:
    void remove() {
        scratch_folder::remove_tree(uninstaller());
        scratch_folder::remove_tree(calls());
        for (const std::string& log : logs_) scratch_folder::remove_tree(windows_directory() + "\\" + log);
    }
    std::vector<std::string> logs_;
};

// The process ID gives two test processes that run at once different names.
inline std::string unique_name() { return "Zentrel Test " + std::to_string(GetCurrentProcessId()); }


}  // namespace zentrel::e2e
