#include "win32/objects/uninstall_registration.h"

#include <objbase.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "core/base/errors.h"
#include "win32/run/run_state.h"
#include "win32/platform/sys_file.h"
#include "win32/platform/text_conversion.h"
#include "win32/platform/directory_ids.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/registry_key.h"
#include "core/objects/uninstall_log_format.h"
#include "win32/platform/wide_string.h"

namespace zentrel {
namespace {

// Normal attributes plus the sequential-scan hint.
constexpr DWORD output_flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
constexpr char uninstall_list_key[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr std::size_t guid_text_units = 39;  // braced, 38 characters and a terminator

// The uninstall entry of this run and its open log with the running checksum.
wchar_t uninstall_name[path_buffer_size];
wchar_t uninstaller_path[path_buffer_size];
wchar_t log_path[path_buffer_size];
sys_file uninstall_file;
std::uint32_t log_checksum = uninstall_checksum_preset;

const char16_t* as_utf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// Writes bytes to the log, feeding them into the checksum.
void write_log(const std::vector<std::uint8_t>& bytes) {
    uninstall_file.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    log_checksum = update_uninstall_checksum(log_checksum, bytes.data(), bytes.size());
}

void log_entry(std::uint32_t type, std::uint32_t value, const wchar_t* path) {
    if (!uninstall_file.is_open()) return;
    write_log(uninstall_log_entry(type, value, as_utf16(path), std::wcslen(path)));
}

// Copies an expanded "Windows|" path into a path buffer; a name too long for it is refused.
void expand_windows_path(const wchar_t* file_name, wchar_t (&path)[path_buffer_size]) {
    static constexpr wchar_t prefix[] = L"Windows|";
    const std::size_t prefix_units = std::wcslen(prefix);
    const std::size_t name_units = std::wcslen(file_name);
    if (prefix_units + name_units >= path_buffer_size) fail(MSG_CORRUPTED_DATA);
    std::wmemcpy(path, prefix, prefix_units);
    std::wmemcpy(path + prefix_units, file_name, name_units + 1);
    expand_system_ids(path);
}

// Runs the uninstaller once with /Register and waits for it. The path is quoted so that a
// Windows directory with spaces cannot start a different program.
void run_uninstaller_registration() {
    std::string command_line = "\"" + wide_to_ansi(uninstaller_path) + "\" /Register";
    std::vector<char> buffer(command_line.begin(), command_line.end());
    buffer.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        throw sys_error{static_cast<std::int32_t>(GetLastError())};
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
}

std::string ansi_of(const wide_string& text) { return wide_to_ansi(text.c_str()); }

}  // namespace

void log_file(const wchar_t* path) { log_entry(uninstall_entry_file, uninstall_file_value, path); }

void log_directory(const wchar_t* path) {
    log_entry(uninstall_entry_directory, uninstall_directory_value, path);
}

void begin_uninstaller(const char16_t* name, std::size_t length, sys_file& output, wchar_t* current_path) {
    if (length >= path_buffer_size) fail(MSG_CORRUPTED_DATA);
    std::memcpy(uninstall_name, name, length * sizeof(char16_t));
    uninstall_name[length] = 0;
    expand_windows_path(L"ztuns.exe", uninstaller_path);
    std::wmemcpy(current_path, uninstaller_path, path_buffer_size);
    output.open(current_path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, output_flags);
}

void start_uninstall_log() {
    std::wstring log_name = std::wstring(uninstall_name) + L".asu";
    expand_windows_path(log_name.c_str(), log_path);
    const bool existed = path_exists(log_path);
    uninstall_file.open(log_path, GENERIC_WRITE, 0, CREATE_ALWAYS, output_flags);
    log_checksum = uninstall_checksum_preset;
    write_log(uninstall_log_header(as_utf16(uninstall_name), std::wcslen(uninstall_name)));
    if (!existed) run_uninstaller_registration();
}

void close_uninstall_log() {
    if (!uninstall_file.is_open()) return;
    const std::vector<std::uint8_t> trailer = uninstall_log_trailer(log_checksum);
    uninstall_file.write(trailer.data(), static_cast<std::uint32_t>(trailer.size()));
    uninstall_file.close();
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

void complete_uninstall_registration() {
    close_uninstall_log();
    register_uninstall(wide_string(uninstall_name), wide_string(uninstall_name), wide_string(uninstaller_path),
                       wide_string(log_path));
}

}  // namespace zentrel
