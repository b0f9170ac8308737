// A fresh folder under the system's temporary directory for one test, removed with all its
// contents afterwards (read-only and hidden attributes are cleared first).
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zentrel {
namespace testing_support {

class scratch_folder {
public:
    // Each instance gets its own folder, named from the process id and a counter that every
    // construction advances, e.g. "<temp>zt-test-1234-0", then "-1".
    scratch_folder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring base = std::wstring(temp) + L"zt-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(next_number()++);
        path_ = std::filesystem::path(base);
        // A folder of the same name left by an earlier process with the same id is removed before
        // it is created afresh.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    // Runs with error codes only, so a folder that cannot be listed or removed never makes the
    // destructor throw.
    ~scratch_folder() {
        std::error_code ignored;
        // Attributes are reset first because remove_all cannot delete read-only entries.
        for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(path_, ignored);
    }
    // Copies are deleted because each copy's destructor would remove the same folder.
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder with a trailing backslash, followed by a relative name.
    std::wstring operator/(const std::wstring& name) const { return path_.wstring() + L"\\" + name; }

private:
    // A function-local static, so the one counter is shared by every scratch_folder in the
    // program.
    static unsigned& next_number() {
        static unsigned number = 0;
        return number;
    }

    std::filesystem::path path_;
};

// Called twice: first with no buffer, to get the size in bytes including the terminating null
// (length -1), then to convert. If the first call fails, size is 0 and the result ends up empty.
inline std::string narrow(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &result[0], size, nullptr, nullptr);
    // Drops the terminating null that the conversion wrote into the string.
    result.resize(result.size() - 1);
    return result;
}

inline void write_host_file(const std::wstring& path, const std::string& content) {
    // CREATE_ALWAYS truncates an existing file; if the file cannot be opened, the call returns
    // without writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    CloseHandle(file);
}

inline std::string read_host_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // "<missing>" lets a test tell a file that could not be opened from an empty one.
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content;
    char buffer[65536];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0) content.append(buffer, count);
    CloseHandle(file);
    return content;
}

inline DWORD host_attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

inline bool is_host_directory(const std::wstring& path) {
    DWORD attributes = host_attributes(path);
    // The INVALID_FILE_ATTRIBUTES check is needed because its all-ones value has the directory bit
    // set too.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace testing_support
}  // namespace zentrel
