// Directory-ID expansion against this machine's directories, each one asked of the system
// independently here (UTF-16 calls, the shell's path query) and compared with the expansion.
#include "win32/platform/directory_ids.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "core/base/errors.h"
#include "tests/win32/scratch_folder.h"

namespace zentrel {
namespace {

using testing_support::scratch_folder;

// Appends one backslash unless the path is empty or already ends in one, so every expected value
// below can have a file name concatenated straight onto it. For example, "C:\\windows" becomes
// "C:\\windows\\", and "C:\\windows\\" stays as it is.
std::wstring with_backslash(std::wstring path) {
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    return path;
}

// Asks the system directly through the UTF-16 call, not through the expansion under test, so the
// two answers are compared independently.
std::wstring windows_directory() {
    wchar_t path[MAX_PATH];
    GetWindowsDirectoryW(path, MAX_PATH);
    return with_backslash(path);
}

std::wstring system_directory() {
    wchar_t path[MAX_PATH];
    GetSystemDirectoryW(path, MAX_PATH);
    return with_backslash(path);
}

std::wstring temp_directory() {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    return with_backslash(path);
}

std::wstring current_directory() {
    wchar_t path[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, path);
    return with_backslash(path);
}

// The final FALSE means the folder is never created. If the shell cannot give the folder, the
// result is a marker text rather than an empty prefix, so a bare file name cannot pass as an
// expansion.
std::wstring shell_folder(int folder) {
    wchar_t path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, folder, FALSE)) return L"<unavailable>";
    return with_backslash(path);
}

// User| leads to the target a run keeps.
char target_dir[MAX_PATH];

// Answers the User ID from the global target_dir, which each test sets before it expands a User|
// path.
class test_target : public user_directory_source {
public:
    const char* user_directory() override { return target_dir; }
};

// Gives the library function the one-argument shape that expanded needs, with a fresh target that
// reads target_dir at each call. The call must be qualified because this one-argument overload
// hides the library's function from unqualified lookup.
void expand_system_ids(wchar_t* path) {
    test_target target;
    zentrel::expand_system_ids(path, target);
}

// Expands a copy of text in a 260-unit buffer and returns the result.
std::wstring expanded(void (*expand)(wchar_t*), const std::wstring& text) {
    // The zeroed buffer and a copy limited to MAX_PATH - 1 units keep the text terminated, because
    // std::wstring::copy writes no terminator.
    wchar_t path[MAX_PATH] = {};
    text.copy(path, MAX_PATH - 1);
    expand(path);
    return path;
}

std::wstring system_expanded(const std::wstring& text) { return expanded(expand_system_ids, text); }
std::wstring shell_expanded(const std::wstring& text) { return expanded(expand_shell_ids, text); }

struct expansion_case {
    std::wstring path;
    std::wstring expected;
};

// ID names are matched without regard to case ("wInDoWs", "TEMP", "programfiles"). An ID counts
// only when it starts the path and is followed by '|'. Desktop belongs to the shell table, so this
// table leaves it unchanged.
TEST(directory_ids, system_table_uses_the_directories_of_this_machine) {
    const expansion_case cases[] = {
        {L"Windows|ztuns.exe", windows_directory() + L"ztuns.exe"},
        {L"wInDoWs|a\\b.txt", windows_directory() + L"a\\b.txt"},
        {L"System|x.dll", system_directory() + L"x.dll"},
        {L"Temp|t.tmp", temp_directory() + L"t.tmp"},
        {L"TEMP|", temp_directory()},
        {L"DriveC|x\\y", L"C:\\x\\y"},
        {L"ProgramFiles|App\\Tool.exe", shell_folder(CSIDL_PROGRAM_FILES) + L"App\\Tool.exe"},
        {L"programfiles|a.txt", shell_folder(CSIDL_PROGRAM_FILES) + L"a.txt"},
        {L"Documents|d.txt", shell_folder(CSIDL_PERSONAL) + L"d.txt"},
        {L"CommonDocuments|d.txt", shell_folder(CSIDL_COMMON_DOCUMENTS) + L"d.txt"},
        {L"Pictures|p.bmp", shell_folder(CSIDL_MYPICTURES) + L"p.bmp"},
        // Not IDs of the system table, or not at the start: unchanged.
        {L"Windows", L"Windows"},
        {L"UserX|a", L"UserX|a"},
        {L"|a", L"|a"},
        {L"C:\\Windows|a", L"C:\\Windows|a"},
        {L"Desktop|a", L"Desktop|a"},
        {L"", L""},
    };
    // The source path is streamed with each failure, so a failing row names itself.
    for (const expansion_case& c : cases) EXPECT_EQ(system_expanded(c.path), c.expected) << c.path;
}

TEST(directory_ids, shell_table_uses_the_shell_folders) {
    // Wine runs as the NT family, so the Common IDs take the all-users folders.
    const expansion_case cases[] = {
        {L"Desktop|a.txt", shell_folder(CSIDL_DESKTOPDIRECTORY) + L"a.txt"},
        {L"CommonDesktop|a.txt", shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY) + L"a.txt"},
        {L"Favorites|f", shell_folder(CSIDL_FAVORITES) + L"f"},
        {L"CommonFavorites|f", shell_folder(CSIDL_COMMON_FAVORITES) + L"f"},
        {L"Recent|r", shell_folder(CSIDL_RECENT) + L"r"},
        {L"Start|s", shell_folder(CSIDL_STARTMENU) + L"s"},
        {L"CommonStart|s", shell_folder(CSIDL_COMMON_STARTMENU) + L"s"},
        {L"Programs|App\\Tool", shell_folder(CSIDL_PROGRAMS) + L"App\\Tool"},
        {L"CommonPrograms|App", shell_folder(CSIDL_COMMON_PROGRAMS) + L"App"},
        {L"Startup|", shell_folder(CSIDL_STARTUP)},
        {L"CommonStartup|x", shell_folder(CSIDL_COMMON_STARTUP) + L"x"},
        {L"Windows|a", L"Windows|a"},  // a system-table ID
        {L"Desktop", L"Desktop"},
    };
    for (const expansion_case& c : cases) EXPECT_EQ(shell_expanded(c.path), c.expected) << c.path;
    // The all-users and the user's own desktop are different folders here, so the choice shows.
    EXPECT_NE(shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY), shell_folder(CSIDL_DESKTOPDIRECTORY));
}

// The User ID yields the target with exactly one backslash whether or not target_dir already ends
// in one, and the expansion reads target_dir without writing to it. The target is cleared at the
// end so later tests do not inherit it.
TEST(directory_ids, user_is_the_target_directory_with_a_backslash) {
    std::strcpy(target_dir, "D:\\target\\");
    EXPECT_EQ(system_expanded(L"User|docs\\a.txt"), L"D:\\target\\docs\\a.txt");
    EXPECT_EQ(system_expanded(L"user|"), L"D:\\target\\");
    std::strcpy(target_dir, "D:\\plain");
    EXPECT_EQ(system_expanded(L"User|a"), L"D:\\plain\\a");
    EXPECT_STREQ(target_dir, "D:\\plain");  // the target itself is not changed
    target_dir[0] = 0;
}

// The Current ID is taken from the current directory at its first use and kept. After the test
// moves into the scratch folder, the second expansion still gives the first directory. The
// original directory is restored so later tests see it again.
TEST(directory_ids, current_is_kept_from_its_first_use) {
    scratch_folder elsewhere;
    std::wstring first = current_directory();
    EXPECT_EQ(system_expanded(L"Current|a.txt"), first + L"a.txt");
    ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.path().c_str()));
    EXPECT_EQ(system_expanded(L"Current|a.txt"), first + L"a.txt");
    SetCurrentDirectoryW(first.c_str());
}

// The path after the ID stays in UTF-16 all the way through, so characters outside the ANSI code
// page survive unchanged.
TEST(directory_ids, the_rest_of_the_path_keeps_its_characters) {
    const std::wstring rest = L"\u00dcbung \u03a9\u2713\\\u6587\u4ef6.txt";  // not representable in the ANSI code page
    EXPECT_EQ(system_expanded(L"Windows|" + rest), windows_directory() + rest);
}

// The result is base plus n 'f' units. With n = 259 - base.size(), it is 259 units, which fills
// MAX_PATH with its terminator. For example, a 11-unit "C:\\windows\\" takes 248 f's, giving
// exactly 259. One more unit reaches 260 and is refused.
TEST(directory_ids, an_expansion_longer_than_259_units_is_refused) {
    const std::wstring base = windows_directory();
    const std::wstring prefix = L"Windows|";
    // Exactly 259 units fit.
    std::wstring fitting = prefix + std::wstring(259 - base.size(), L'f');
    EXPECT_EQ(system_expanded(fitting), base + std::wstring(259 - base.size(), L'f'));

    std::wstring too_long = prefix + std::wstring(260 - base.size(), L'f');
    // The buffer is filled by hand here, not through expanded, because its contents must be
    // inspected after the throw.
    wchar_t path[MAX_PATH] = {};
    too_long.copy(path, MAX_PATH - 1);
    try {
        expand_system_ids(path);
        FAIL() << "no error";
    } catch (const sys_error& error) {
        EXPECT_EQ(error.code, ERROR_FILENAME_EXCED_RANGE);
    }
    // A refused expansion leaves the buffer untouched, including the terminator in its last slot.
    EXPECT_EQ(std::wstring(path), too_long);  // unchanged
    EXPECT_EQ(path[MAX_PATH - 1], 0);
}

// "Temp|" plus 250 units goes past 259 units for any temp directory of 10 units or more. If
// nothing is thrown, last_error stays 0 and the expectation fails.
TEST(directory_ids, the_refusal_leaves_the_reason_as_the_last_error) {
    // The run sequence shows the system's text for the thread's last error with 18040.
    wchar_t path[MAX_PATH] = {};
    (L"Temp|" + std::wstring(250, L't')).copy(path, MAX_PATH - 1);
    DWORD last_error = 0;
    try {
        expand_system_ids(path);
    } catch (const sys_error&) {
        last_error = GetLastError();
    }
    EXPECT_EQ(last_error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

}  // namespace
}  // namespace zentrel
