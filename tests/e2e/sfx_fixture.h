// What the end-to-end tests share: parcels built with the builder onto the real extractor
// (ZENTREL_SFX), scratch folders under the system's temporary folder, runs of a parcel through
// the UI driver, and checks of its windows, exit code and files.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/message_table.h"
#include "core/crypto/key_source.h"
#include "tests/e2e/driver/ui_driver.h"
#include "tools/builder/object_stream_writer.h"
#include "tools/builder/parcel_writer.h"

namespace zentrel::e2e {

// Control ids of the extractor's dialogs.
constexpr int password_edit = 5210;
constexpr int password_label = 5220;
constexpr int password_show_hide = 5290;
constexpr int overwrite_text = 5310;
constexpr int overwrite_replace = 5350;
constexpr int overwrite_replace_all = 5360;
constexpr int overwrite_skip = 5370;
constexpr int overwrite_skip_all = 5380;
constexpr int progress_bar = 5010;
constexpr int progress_text = 5011;
constexpr int comment_text = 5110;
constexpr int summary_cipher = 5810;
constexpr int summary_directories = 5820;
constexpr int summary_files = 5830;
constexpr int summary_kilobytes = 5840;

// Times stored in test parcels (100 ns units since 1601): 2004-01-10, 2006-03-20, 2008-05-30.
constexpr file_times parcel_times{127185120000000000ull, 127873440000000000ull, 128565216000000000ull};

// A path the Win32 calls understand: the build gives Unix paths, which Wine maps to drive Z:.
inline std::string windows_path(std::string path) {
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

inline std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Bytes that do not compress: a file of this content spans several 16384-byte chunks.
inline std::vector<std::uint8_t> noise(std::size_t length, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint8_t& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// The extractor executable, read once.
inline const std::vector<std::uint8_t>& extractor_stub() {
    static const std::vector<std::uint8_t> stub = read_file(windows_path(ZENTREL_SFX));
    return stub;
}

// The extractor's test build, whose phases wait until the UI driver has seen their progress
// dialog, read once.
inline const std::vector<std::uint8_t>& held_extractor_stub() {
    static const std::vector<std::uint8_t> stub = read_file(windows_path(ZENTREL_SFX_HELD));
    return stub;
}

// A message of the table as the extractor shows it.
inline std::wstring message(message_id id) {
    const char* text = message_text(id);
    int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// A UTF-16 title after the trip through the ANSI code page that message box captions take.
inline std::wstring through_ansi(const std::u16string& text) {
    std::wstring wide(text.begin(), text.end());
    if (wide.empty()) return wide;
    int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string ansi(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &ansi[0], length, nullptr, nullptr);
    int back = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(back), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &result[0], back);
    result.resize(wcslen(result.c_str()));
    return result;
}

// A fresh folder under the system's temporary folder, removed with everything in it (read-only
// entries too).
class scratch_folder {
public:
    scratch_folder() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        static unsigned counter = 0;
        for (;;) {
            path_ = std::string(temp) + "zt-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(++counter) + "-" + std::to_string(GetTickCount() % 100000);
            if (CreateDirectoryA(path_.c_str(), nullptr)) break;
        }
    }
    ~scratch_folder() { remove_tree(path_); }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

    static void remove_tree(const std::string& path) {
        DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            DeleteFileA(path.c_str());
            return;
        }
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::string name = entry.cFileName;
                if (name != "." && name != "..") remove_tree(path + "\\" + name);
            } while (FindNextFileA(search, &entry));
            FindClose(search);
        }
        RemoveDirectoryA(path.c_str());
    }

private:
    std::string path_;
};

// A parcel on the extractor: the objects that write_objects writes, then the end tag.
inline std::vector<std::uint8_t> make_parcel(const parcel_key& key, const parcel_options& options,
                                             const std::function<void(object_stream_writer&)>& write_objects) {
    return build_parcel(extractor_stub(), key, options, [&](object_stream_writer& objects) {
        write_objects(objects);
        objects.end();
    });
}

inline parcel_options quick_options(std::u16string title = u"") {
    parcel_options options;
    options.title = std::move(title);
    options.compression_level = 1;
    return options;
}

inline void put_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
    return value;
}

// The parcel's header offset, from its trailer.
inline std::uint32_t header_offset_of(const std::vector<std::uint8_t>& parcel) {
    return get_u32(parcel, parcel.size() - trailer_size);
}

// Writes a fresh digest over a changed parcel, so that the change reaches the checks behind
// the integrity check.
inline void reseal(std::vector<std::uint8_t>& parcel) {
    md5_digest(parcel.data(), static_cast<std::uint32_t>(parcel.size() - digest_size),
               parcel.data() + parcel.size() - digest_size);
}

// Runs an extractor file. ZTDEFKEY is removed from its environment unless the options set it.
// Progress dialogs are left alone unless watch_progress is set: the test's own rules then
// answer them (and a progress dialog that none of them matches gets the default Cancel).
// With ZENTREL_E2E_VERBOSE set, every run's log is printed.
inline run_result run_sfx(run_options options, bool watch_progress = false) {
    bool sets_default_key = false;
    for (const environment_change& change : options.environment) {
        if (_stricmp(change.name.c_str(), "ZTDEFKEY") == 0) sets_default_key = true;
    }
    if (!sets_default_key) options.environment.push_back({"ZTDEFKEY", std::nullopt});
    // A progress dialog of a run without /q goes away by itself; left to the default answer
    // (Cancel) it would stop the run.
    if (!watch_progress) options.rules.insert(options.rules.begin(), when_control(progress_bar).repeating().leave_alone());
    // The summary that ends a run without /q ignores Cancel (the default answer): unless a
    // rule of the test answers it first, it gets OK, also after "expect nothing more".
    options.rules.push_back(when_control(summary_cipher).standing().click(IDOK));
    if (options.timeout_ms == 60000) options.timeout_ms = 30000;
    run_result result = run_program(options);
    if (std::getenv("ZENTREL_E2E_VERBOSE")) std::printf("%s\n", result.log.c_str());
    return result;
}

inline run_result run_sfx(const std::string& program, const std::string& arguments,
                          std::vector<window_rule> rules = {}) {
    run_options options;
    options.program = program;
    options.arguments = arguments;
    options.rules = std::move(rules);
    return run_sfx(options);
}

// The driver's log, for the failure messages of the checks.
inline std::string explain(const run_result& result) { return "\n" + result.log; }

// A run that showed nothing and ended with exit code 0.
inline void expect_silent_success(const run_result& result) {
    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.windows.empty()) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
}

// The first readings of every window but progress dialogs, in order: a progress dialog comes
// and goes with its phase, and whether a short phase shows one depends on the machine's load.
inline std::vector<const window_info*> questions_and_messages(const run_result& result) {
    std::vector<const window_info*> windows;
    for (const window_info* reading : result.first_readings()) {
        if (reading->control(progress_bar) == nullptr) windows.push_back(reading);
    }
    return windows;
}

// A run that ended with exit code 1 after exactly one window besides progress dialogs: a
// message box with the message (and, with system text, a line feed and the system's text)
// and the caption.
inline void expect_failure_message(const run_result& result, message_id id, bool with_system_text = false,
                                   const std::wstring& caption = L"Zentrel") {
    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    std::vector<const window_info*> windows = questions_and_messages(result);
    ASSERT_EQ(windows.size(), 1u) << explain(result);
    const window_info& box = *windows[0];
    EXPECT_TRUE(box.is_message_box()) << explain(result);
    EXPECT_EQ(box.caption, caption) << explain(result);
    std::wstring text = box.message_text();
    if (with_system_text) {
        std::wstring first_line = message(id) + L"\n";
        EXPECT_EQ(text.substr(0, first_line.size()), first_line) << explain(result);
        EXPECT_GT(text.size(), first_line.size()) << "no system text" << explain(result);
    } else {
        EXPECT_EQ(text, message(id)) << explain(result);
    }
}

// Times and attributes of an entry, read without opening it (reading its content would move
// its last access time).
struct entry_state {
    bool exists = false;
    DWORD attributes = 0;
    std::uint64_t last_access = 0;
    std::uint64_t last_write = 0;
};

inline std::uint64_t to_u64(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

inline entry_state state_of(const std::string& path) {
    entry_state state;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return state;
    state.exists = true;
    state.attributes = data.dwFileAttributes;
    state.last_access = to_u64(data.ftLastAccessTime);
    state.last_write = to_u64(data.ftLastWriteTime);
    return state;
}

inline bool is_directory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names in a directory (not "." and ".."), sorted.
inline std::vector<std::string> entries_of(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace zentrel::e2e
