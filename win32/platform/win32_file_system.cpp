#include "win32/platform/win32_file_system.h"

#include <windows.h>

#include <cwchar>
#include <string>

#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/sys_file.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

namespace {

// Normal attributes plus the sequential-scan hint.
constexpr DWORD output_flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

FILETIME to_file_time(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

DWORD disposition_of(create_mode mode) {
    switch (mode) {
    case create_mode::create_new: return CREATE_NEW;
    case create_mode::truncate_existing: return TRUNCATE_EXISTING;
    case create_mode::create_always: return CREATE_ALWAYS;
    }
    return CREATE_NEW;
}

// Names holding '*' or '?' are invalid on the system; refused before any look, so that no
// call can take them for patterns.
void refuse_patterns(const wchar_t* path) {
    for (const wchar_t* c = path; *c != 0; ++c) {
        if (*c == L'*' || *c == L'?') throw sys_error{ERROR_INVALID_NAME};
    }
}

bool ends_with_separator(const wchar_t* path) {
    const std::size_t length = wcslen(path);
    return length != 0 && (path[length - 1] == L'\\' || path[length - 1] == L'/');
}

// The attributes of what the path names; false for "not found". A path that ends with a
// separator names nothing (a file's name never ends so, and callers name directories without
// it). One attribute query: no directory search, which costs a handle and a scan per look.
bool find_attributes(const wchar_t* path, DWORD& attributes) {
    refuse_patterns(path);
    if (ends_with_separator(path)) return false;
    attributes = is_nt_platform() ? GetFileAttributesW(path) : GetFileAttributesA(ansi_name(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw sys_error{static_cast<std::int32_t>(error)};
}

class win32_output_file : public output_file {
public:
    win32_output_file(const wchar_t* path, create_mode mode, bool shared_for_reading) {
        file_.open(path, GENERIC_WRITE, shared_for_reading ? FILE_SHARE_READ : 0, disposition_of(mode), output_flags);
    }
    void write(const std::uint8_t* data, std::size_t length) override {
        file_.write(data, static_cast<std::uint32_t>(length));
    }
    void set_times(const file_times& times) override {
        const FILETIME creation = to_file_time(times.creation);
        const FILETIME last_access = to_file_time(times.last_access);
        const FILETIME last_write = to_file_time(times.last_write);
        file_.set_times(&creation, &last_access, &last_write);
    }
    void close() override { file_.close(); }

private:
    sys_file file_;
};

// Moves a file over another; systems whose MoveFileEx is only a stub get delete and move.
void move_replacing(const wchar_t* from, const wchar_t* to) {
    if (is_nt_platform()) {
        if (!MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING)) raise_last_error();
        return;
    }
    const std::string source = ansi_name(from);
    const std::string target = ansi_name(to);
    if (MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) raise_last_error();
    if (!DeleteFileA(target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) raise_last_error();
    if (!MoveFileA(source.c_str(), target.c_str())) raise_last_error();
}

}  // namespace

entry_kind win32_file_system::find(const char16_t* path) {
    DWORD attributes = 0;
    if (!find_attributes(as_wide(path), attributes)) return entry_kind::none;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::directory : entry_kind::file;
}

void win32_file_system::create_directory(const char16_t* path) {
    const BOOL created = is_nt_platform() ? CreateDirectoryW(as_wide(path), nullptr)
                                          : CreateDirectoryA(ansi_name(as_wide(path)).c_str(), nullptr);
    if (!created) raise_last_error();
}

std::unique_ptr<output_file> win32_file_system::open_for_writing(const char16_t* path, create_mode mode,
                                                                bool shared_for_reading) {
    return std::make_unique<win32_output_file>(as_wide(path), mode, shared_for_reading);
}

void win32_file_system::set_attributes(const char16_t* path, std::uint32_t attributes) {
    const BOOL set = is_nt_platform() ? SetFileAttributesW(as_wide(path), attributes)
                                      : SetFileAttributesA(ansi_name(as_wide(path)).c_str(), attributes);
    if (!set) raise_last_error();
}

void win32_file_system::remove(const char16_t* path) {
    const BOOL removed = is_nt_platform() ? DeleteFileW(as_wide(path)) : DeleteFileA(ansi_name(as_wide(path)).c_str());
    if (!removed) raise_last_error();
}

void win32_file_system::rename(const char16_t* from, const char16_t* to) { move_replacing(as_wide(from), as_wide(to)); }

}  // namespace zentrel
