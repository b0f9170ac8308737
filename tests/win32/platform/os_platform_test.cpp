// The platform layer: the operating-system query, foreground activation, system libraries
// loaded by full path, and the ANSI code-page conversions.
#include "win32/platform/os_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "win32/platform/system_library.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {
namespace {

// The query is made twice, so a second call must also return 0.
TEST(os_platform, the_version_query_succeeds_once_and_reports_the_nt_family) {
    EXPECT_EQ(query_os_version(), 0);
    EXPECT_EQ(query_os_version(), 0);
    EXPECT_TRUE(is_nt_platform());
}

// A plain top-level window of this thread.
class test_window {
public:
    // The STATIC class needs no registration. The window stays hidden until a test shows it. A
    // failed creation leaves a null handle, which the tests assert against.
    test_window() {
        handle_ = CreateWindowExA(0, "STATIC", "zentrel test window", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    ~test_window() {
        if (handle_ != nullptr) DestroyWindow(handle_);
    }
    HWND handle() const { return handle_; }

private:
    HWND handle_;
};

// Both a null handle and a handle whose window has already been destroyed must be refused.
TEST(os_platform, bring_to_front_refuses_what_is_not_a_window) {
    EXPECT_FALSE(bring_to_front(nullptr));
    test_window window;
    ASSERT_NE(window.handle(), nullptr);
    const HWND destroyed = window.handle();
    DestroyWindow(destroyed);
    EXPECT_FALSE(bring_to_front(destroyed));
}

// Minimises one window and brings the other to the front. The assertions on that starting state
// ensure the expectations below show what bring_to_front changed.
TEST(os_platform, bring_to_front_activates_and_restores_a_minimised_window) {
    test_window window;
    test_window other;
    ASSERT_NE(window.handle(), nullptr);
    ASSERT_NE(other.handle(), nullptr);
    ShowWindow(window.handle(), SW_SHOWMINIMIZED);
    ShowWindow(other.handle(), SW_SHOW);
    SetForegroundWindow(other.handle());
    ASSERT_TRUE(IsIconic(window.handle()));
    ASSERT_NE(GetForegroundWindow(), window.handle());
    EXPECT_TRUE(bring_to_front(window.handle()));
    EXPECT_FALSE(IsIconic(window.handle()));
    EXPECT_EQ(GetForegroundWindow(), window.handle());
    // A window that is already in front still counts as success.
    EXPECT_TRUE(bring_to_front(window.handle()));  // already in front
}

// Wine is detected by the wine_get_version export of ntdll.
bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// True when the module's file lies in the system directory.
bool in_system_directory(HMODULE module) {
    // Compares the first length characters of the module path with the system directory, ignoring
    // case, and requires the next character to be a backslash. With "C:\\windows\\system32" (19
    // characters), "C:\\windows\\system32\\comctl32.dll" passes because index 19 is '\\'. A
    // sibling such as "...\\system32x\\..." fails the same test. The strlen check keeps that index
    // within the string.
    char loaded_path[MAX_PATH];
    if (GetModuleFileNameA(module, loaded_path, MAX_PATH) == 0) return false;
    char system_directory[MAX_PATH];
    const UINT length = GetSystemDirectoryA(system_directory, MAX_PATH);
    return std::strlen(loaded_path) > length && loaded_path[length] == '\\' &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, loaded_path, static_cast<int>(length),
                          system_directory, static_cast<int>(length)) == CSTR_EQUAL;
}

// Every library the extractor loads by full path, with the flags its caller gives and an
// entry point the caller looks up.
struct system_library_case {
    const char* name;
    DWORD flags;
    const char* entry;
};

class system_library_test : public ::testing::TestWithParam<system_library_case> {};

// restrict_library_search runs first, so each library is loaded under the same search restriction.
TEST_P(system_library_test, loads_from_the_system_directory_with_the_search_flag) {
    restrict_library_search();
    HMODULE library = load_system_library(GetParam().name, GetParam().flags);
    ASSERT_NE(library, nullptr) << GetParam().name << ": error " << GetLastError();
    EXPECT_TRUE(in_system_directory(library)) << GetParam().name;
    // Finding the expected export shows that the intended module was loaded. With
    // DONT_RESOLVE_DLL_REFERENCES the module's imports are not resolved, but its exports can still
    // be looked up.
    EXPECT_NE(GetProcAddress(library, GetParam().entry), nullptr) << GetParam().name;
    FreeLibrary(library);
}

INSTANTIATE_TEST_SUITE_P(extractor_libraries, system_library_test,
                         ::testing::Values(system_library_case{"comctl32.dll", 0, "InitCommonControlsEx"},
                                           system_library_case{"RICHED20.DLL", 0, "CreateTextServices"},
                                           system_library_case{"RICHED32.DLL", 0, "DllGetVersion"},
                                           system_library_case{"urlmon.dll", 0, "HlinkNavigateString"},
                                           system_library_case{"Netapi32.dll", 0, "NetUserGetInfo"},
                                           system_library_case{"User32.dll", DONT_RESOLVE_DLL_REFERENCES,
                                                               "SendInput"}),
                         [](const auto& info) {
                             // Test names may contain only letters, digits and underscores, so
                             // "comctl32.dll" becomes "comctl32_dll".
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 if (c == '.') c = '_';
                             }
                             return name;
                         });

// Wine 8's loader knows the LOAD_LIBRARY_SEARCH_ flags (it exports AddDllDirectory), so the
// libraries get the flag that takes their own dependencies from the system directory too.
TEST(system_library, a_loader_with_search_flags_gets_the_system_directory_flag) {
    if (!running_under_wine()) GTEST_SKIP() << "the loader's flags depend on the system and its updates";
    EXPECT_EQ(system_library_search_flag(), static_cast<DWORD>(LOAD_LIBRARY_SEARCH_SYSTEM32));
}

// A missing library returns null and leaves a nonzero last error. A name of 260 characters cannot
// fit in a MAX_PATH buffer with its terminator, so it must fail with ERROR_FILENAME_EXCED_RANGE.
TEST(system_library, failures_leave_their_error) {
    EXPECT_EQ(load_system_library("no-such-library-zentrel.dll"), nullptr);
    EXPECT_NE(GetLastError(), 0u);

    const std::string too_long(MAX_PATH, 'a');
    EXPECT_EQ(load_system_library(too_long.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(text_conversion, converts_whole_texts_with_the_ansi_code_page) {
    EXPECT_EQ(ansi_to_wide("C:\\Program Files\\Zentrel"), L"C:\\Program Files\\Zentrel");
    EXPECT_EQ(wide_to_ansi(L"readme.txt"), "readme.txt");
    EXPECT_EQ(ansi_to_wide(""), L"");
    EXPECT_EQ(wide_to_ansi(L""), "");
    // A null input converts to an empty string rather than failing.
    EXPECT_EQ(ansi_to_wide(nullptr), L"");
    EXPECT_EQ(wide_to_ansi(nullptr), "");

    // A character of the code page goes there and back.
    char ansi_e_acute[2] = {0, 0};
    // WideCharToMultiByte sets defaulted when é has no character in the ANSI code page. In that
    // case a round trip could not hold, so the check is skipped.
    BOOL defaulted = FALSE;
    WideCharToMultiByte(CP_ACP, 0, L"\u00e9", 1, ansi_e_acute, 1, nullptr, &defaulted);
    if (!defaulted) {
        EXPECT_EQ(ansi_to_wide(wide_to_ansi(L"caf\u00e9").c_str()), L"caf\u00e9");
    }
}

}  // namespace
}  // namespace zentrel
