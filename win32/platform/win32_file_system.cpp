#include "win32/platform/win32_file_system.h"

#include <windows.h>

#include <string>

#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/sys_file.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

namespace {

// Normal attributes plus the sequential-scan hint.
constexpr DWORD output_flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

std::string ansi_of(const char16_t* path) { return wide_to_ansi(as_wide(path)); }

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

class win32_output_file : public output_file {
public:
    win32_output_file(const char16_t* path, create_mode mode, bool shared_for_reading) {
        file_.open(as_wide(path), GENERIC_WRITE, shared_for_reading ? FILE_SHARE_READ : 0, disposition_of(mode),
                   output_flags);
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

}  // namespace

entry_kind win32_file_system::find(const char16_t* path) {
    const std::string ansi = ansi_of(path);
    if (ansi.find_first_of("*?") != std::string::npos) throw sys_error{ERROR_INVALID_NAME};
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(ansi.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return entry_kind::none;
        throw sys_error{static_cast<std::int32_t>(error)};
    }
    if (!FindClose(search)) raise_last_error();
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::directory : entry_kind::file;
}

void win32_file_system::create_directory(const char16_t* path) {
    const BOOL created = is_nt_platform() ? CreateDirectoryW(as_wide(path), nullptr)
                                          : CreateDirectoryA(ansi_of(path).c_str(), nullptr);
    if (!created) raise_last_error();
}

std::unique_ptr<output_file> win32_file_system::open_for_writing(const char16_t* path, create_mode mode,
                                                                bool shared_for_reading) {
    return std::make_unique<win32_output_file>(path, mode, shared_for_reading);
}

void win32_file_system::set_attributes(const char16_t* path, std::uint32_t attributes) {
    if (!SetFileAttributesA(ansi_of(path).c_str(), attributes)) raise_last_error();
}

void win32_file_system::remove(const char16_t* path) {
    if (!DeleteFileA(ansi_of(path).c_str())) raise_last_error();
}

void win32_file_system::rename(const char16_t* from, const char16_t* to) {
    if (!MoveFileExA(ansi_of(from).c_str(), ansi_of(to).c_str(), MOVEFILE_REPLACE_EXISTING)) raise_last_error();
}

}  // namespace zentrel
