// The command line on the run state: what apply_command_line leaves in quiet_mode, password,
// key_file_name and target_dir (with the /t directory created), the message boxes of errors,
// read and answered from a second thread, and the program name that the help shows. The switch
// rules themselves are tested natively (command_line_tokens_test); ending the process and the
// about box are driven end to end.
#include "win32/run/command_line.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "win32/run/run_state.h"
#include "win32/platform/wide_string.h"
#include "win32/dialogs/about_box.h"
#include "win32/dialogs/dialog_support.h"

namespace zentrel {
namespace {

namespace fs = std::filesystem;

// ---- Message boxes, answered from a thread of their own ----

struct seen_box {
    bool found = false;
    std::string caption;
    std::string text;
    bool error_icon = false;
    bool information_icon = false;
};

// EnumWindows callback. It stops the enumeration by returning FALSE at the first visible top-level
// window of this process whose class is "#32770", the dialog class that message boxes use, and
// writes that handle through result. Returning TRUE moves on to the next window.
BOOL CALLBACK find_own_dialog(HWND window, LPARAM result) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::strcmp(class_name, "#32770") == 0) {
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
    }
    return TRUE;
}

// The icon of a message box, compared with the system's shared icons.
bool box_icon_is(HWND box, LPCSTR icon) {
    HWND picture = nullptr;
    // Walks the box's direct children and keeps the last static control with the SS_ICON style. A
    // box that shows no icon gives false.
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if ((GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) picture = child;
    }
    if (picture == nullptr) return false;
    const auto shown = reinterpret_cast<HICON>(SendMessageA(picture, STM_GETICON, 0, 0));
    // LoadIconA with a null instance returns the shared system icon, so comparing handles tells
    // which icon is shown. For example, IDI_HAND is the one an error box carries.
    return shown != nullptr && shown == LoadIconA(nullptr, icon);
}

// Waits up to five seconds for this process's message box, reads it and presses OK.
DWORD WINAPI answer_message_box(void* parameter) {
    auto* seen = static_cast<seen_box*>(parameter);
    // 100 tries with 50 ms sleeps is about five seconds, not counting the time the enumeration
    // takes.
    for (int tries = 0; tries < 100; ++tries) {
        HWND box = nullptr;
        EnumWindows(find_own_dialog, reinterpret_cast<LPARAM>(&box));
        if (box != nullptr) {
            // Gives the box time to set its text and icon before they are read.
            Sleep(150);
            char text[512] = {};
            GetWindowTextA(box, text, sizeof text);
            seen->caption = text;
            // Control 0xFFFF of the box holds the message text, which the tests compare with
            // strings such as "Unknown switch.".
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            seen->text = text;
            seen->error_icon = box_icon_is(box, IDI_HAND);
            seen->information_icon = box_icon_is(box, IDI_ASTERISK);
            seen->found = true;
            // Posting IDOK rather than sending it lets the box's own modal loop on the main thread
            // close the box, so that show() returns.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            return 0;
        }
        Sleep(50);
    }
    return 0;
}

// Runs show (which shows a message box and waits for it) while a second thread answers it.
template <typename show_function>
seen_box capture_message_box(show_function show) {
    seen_box seen;
    // seen lives on this stack and the thread writes into it, so the wait below must come before
    // returning. If the thread cannot start, show is never called, since nothing would answer the
    // box it waits on.
    HANDLE thread = CreateThread(nullptr, 0, answer_message_box, &seen, 0, nullptr);
    if (thread == nullptr) return seen;
    show();
    // Ten seconds outlasts the thread's five-second search. If show returned without any box, the
    // thread gives up and found stays false.
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    return seen;
}

// ---- The run state ----

class command_line_test : public ::testing::Test {
protected:
    // Each test gets a directory named after the process id and starts from a cleared run state.
    void SetUp() override {
        instance = GetModuleHandleA(nullptr);
        root_ = fs::temp_directory_path() / ("zt-command-line-" + std::to_string(GetCurrentProcessId()));
        // Removing leftovers first keeps existing directories from lowering directories_created in
        // the target tests.
        fs::remove_all(root_);
        fs::create_directories(root_);
        clear_run_state();
    }
    void TearDown() override {
        clear_run_state();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // password and key_file_name are LocalAlloc blocks (the password test checks LocalSize), so
    // they are released with LocalFree. archive_title goes back to "Zentrel", which the error-box
    // test expects as the default caption after another test changed it.
    static void clear_run_state() {
        if (password != nullptr) LocalFree(password);
        if (key_file_name != nullptr) LocalFree(key_file_name);
        password = nullptr;
        key_file_name = nullptr;
        quiet_mode = false;
        target_dir[0] = '\0';
        counts.directories_created = 0;
        module_path[0] = '\0';
        std::memcpy(archive_title, L"Zentrel", sizeof L"Zentrel");
    }

    // The ANSI path of root_ without a trailing backslash.
    std::string root() const { return root_.string(); }

    fs::path root_;
};

TEST_F(command_line_test, NoArgumentsSetNothing) {
    // The first token is the program's own path, quoted because of its space, and it sets nothing.
    // An empty line is accepted as well.
    const command_line_result result = apply_command_line("\"C:\\Program Files\\zt.exe\"");
    EXPECT_FALSE(result.help);
    EXPECT_EQ(result.error, MSG_NONE);
    EXPECT_FALSE(quiet_mode);
    EXPECT_EQ(password, nullptr);
    EXPECT_EQ(key_file_name, nullptr);
    EXPECT_STREQ(target_dir, "");
    EXPECT_EQ(apply_command_line("").error, MSG_NONE);
}

TEST_F(command_line_test, QuietMode) {
    // Both "/" and "-" prefixes work in either case, and repeating /q is not reported as a
    // duplicate.
    EXPECT_EQ(apply_command_line("\"C:\\My Files\\zt.exe\" /q -Q").error, MSG_NONE);
    EXPECT_TRUE(quiet_mode);
}

TEST_F(command_line_test, PasswordIsNormalisedIntoALocalBlock) {
    // Leading and trailing spaces are dropped and inner runs of spaces shrink to one. The block
    // then holds 3 wide characters plus the terminator, which is at least 8 bytes.
    EXPECT_EQ(apply_command_line("zt.exe /p \"  a   b  \"").error, MSG_NONE);
    ASSERT_NE(password, nullptr);
    EXPECT_STREQ(password, L"a b");
    EXPECT_GE(LocalSize(password), 2u * 3 + 2);
    EXPECT_EQ(key_file_name, nullptr);
}

TEST_F(command_line_test, PasswordWithLettersOfTheAnsiCodePage) {
    // Under code page 1252 the bytes 0xE9 and 0xA0 become U+00E9 and U+00A0. The no-break space is
    // kept and not collapsed like a space.
    if (GetACP() != 1252) GTEST_SKIP() << "needs code page 1252, not " << GetACP();
    EXPECT_EQ(apply_command_line("zt.exe -P caf\xE9\xA0x").error, MSG_NONE);
    ASSERT_NE(password, nullptr);
    EXPECT_STREQ(password, L"caf\u00E9\u00A0x");
}

TEST_F(command_line_test, KeyFileNameIsNormalised) {
    EXPECT_EQ(apply_command_line("zt.exe /k \" C:\\keys\\my  key.kf \"").error, MSG_NONE);
    ASSERT_NE(key_file_name, nullptr);
    EXPECT_STREQ(key_file_name, L"C:\\keys\\my key.kf");
    EXPECT_EQ(password, nullptr);
}

TEST_F(command_line_test, ErrorsAreReportedAfterTheEarlierSwitchesTookEffect) {
    // /p followed by /k conflicts. /q and /p already took effect, while /k left key_file_name
    // unset.
    EXPECT_EQ(apply_command_line("zt.exe /q /p a /k b").error, MSG_CONFLICTING_SWITCH);
    EXPECT_TRUE(quiet_mode);
    ASSERT_NE(password, nullptr);
    EXPECT_STREQ(password, L"a");
    EXPECT_EQ(key_file_name, nullptr);
}

TEST_F(command_line_test, TargetCreatesEveryMissingLevel) {
    const std::string target = root() + "\\level one\\level two";
    // Two missing levels are created and counted, and target_dir gets a trailing backslash.
    const command_line_result result = apply_command_line(("zt.exe /t \"" + target + "\" /q").c_str());
    EXPECT_EQ(result.error, MSG_NONE);
    EXPECT_TRUE(fs::is_directory(root_ / "level one" / "level two"));
    EXPECT_EQ(counts.directories_created, 2u);
    EXPECT_EQ(std::string(target_dir), target + "\\");
    EXPECT_TRUE(quiet_mode);
}

TEST_F(command_line_test, TargetThatExistsAndEndsWithABackslash) {
    const std::string target = root() + "\\";
    // An existing directory that already ends in a backslash is kept as given, with no second
    // backslash and nothing created.
    EXPECT_EQ(apply_command_line(("zt.exe /t " + target).c_str()).error, MSG_NONE);
    EXPECT_EQ(std::string(target_dir), target);
    EXPECT_EQ(counts.directories_created, 0u);
}

TEST_F(command_line_test, EmptyTargetLeavesTheDialogToChoose) {
    EXPECT_EQ(apply_command_line("zt.exe /t \"\"").error, MSG_NONE);
    EXPECT_STREQ(target_dir, "");
    EXPECT_EQ(counts.directories_created, 0u);
}

TEST_F(command_line_test, TargetTooLongForThePathBufferCreatesNothing) {
    // 259 characters without the backslash that would make it 260.
    const std::string prefix = root() + "\\too long\\";
    // fits has path_buffer_size - 2 characters. Adding the backslash makes path_buffer_size - 1,
    // and the terminator then fills the buffer exactly. The longer target would overflow it, so it
    // is refused before any directory is made.
    const std::string target = prefix + std::string(path_buffer_size - 1 - prefix.size(), 'n');
    ASSERT_EQ(target.size(), path_buffer_size - 1);
    EXPECT_EQ(apply_command_line(("zt.exe /t \"" + target + "\"").c_str()).error, MSG_UNEXPECTED_ARGUMENT);
    EXPECT_FALSE(fs::exists(root_ / "too long"));
    EXPECT_STREQ(target_dir, "");

    // One character shorter, the backslash fits.
    const std::string fits = target.substr(0, target.size() - 1);
    EXPECT_EQ(apply_command_line(("zt.exe /t \"" + fits + "\"").c_str()).error, MSG_NONE);
    EXPECT_EQ(std::string(target_dir), fits + "\\");
    EXPECT_EQ(std::strlen(target_dir), path_buffer_size - 1);
    EXPECT_TRUE(fs::is_directory(fits));
}

TEST_F(command_line_test, SecondTargetIsADuplicate) {
    const std::string first = root() + "\\first";
    // The first /t is applied and its directory created. The second is refused as a duplicate and
    // never created.
    const std::string line = "zt.exe /t \"" + first + "\" /t \"" + root() + "\\second\"";
    EXPECT_EQ(apply_command_line(line.c_str()).error, MSG_DUPLICATE_SWITCH);
    EXPECT_EQ(std::string(target_dir), first + "\\");
    EXPECT_FALSE(fs::exists(root_ / "second"));
}

TEST_F(command_line_test, HelpStopsBeforeLaterTokens) {
    // /h stops the scan. /q before it took effect, and the unknown /bad and the /p without a value
    // after it are never checked, so no error is reported.
    const command_line_result result = apply_command_line("zt.exe /q /h /bad /p");
    EXPECT_TRUE(result.help);
    EXPECT_EQ(result.error, MSG_NONE);
    EXPECT_TRUE(quiet_mode);
}

TEST_F(command_line_test, ErrorBoxShowsTheMessageUnderTheArchiveTitle) {
    const seen_box box = capture_message_box([] { show_command_line_error(MSG_UNKNOWN_SWITCH); });
    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.caption, "Zentrel");
    EXPECT_EQ(box.text, "Unknown switch.");
    EXPECT_TRUE(box.error_icon);

    // Changing archive_title changes the caption of the next box.
    std::memcpy(archive_title, L"My Archive", sizeof L"My Archive");
    const seen_box titled = capture_message_box([] { show_command_line_error(MSG_EMPTY_PASSWORD); });
    ASSERT_TRUE(titled.found);
    EXPECT_EQ(titled.caption, "My Archive");
    EXPECT_EQ(titled.text, "Password must include at least one non-space character.");
}

// The about box (driven end to end) names the program like this.
TEST(program_display_name, TrimsAndCapitalisesTheBaseName) {
    // The cases show that runs of spaces and tabs shrink to one space and leading ones are
    // dropped. Only the last extension is removed, and a letter after a space, dot, parenthesis or
    // apostrophe is capitalised while the rest are lowered. A letter after a hyphen stays lower
    // case, and a name without a dot is kept whole.
    const struct {
        const char* path;
        const wchar_t* name;
    } cases[] = {
        {"C:\\Downloads\\my  SETUP\tfile.exe", L"My Setup File"},
        {"C:\\Downloads\\  my   SETUP file.exe", L"My Setup File"},
        {"Z:\\tmp\\setup.v2 (final).exe", L"Setup.V2 (Final)"},
        {"D:\\x\\o'neil's-tool.EXE", L"O'Neil'S-tool"},
        {"E:\\bare", L"Bare"},
    };
    for (const auto& c : cases) {
        wide_string name;
        program_display_name(c.path, name);
        // Printing the path names the failing case.
        EXPECT_STREQ(name.c_str(), c.name) << c.path;
    }
}

}  // namespace
}  // namespace zentrel
