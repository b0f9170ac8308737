// fatal_error and the run sequence's one handler, seen from outside: the test program starts
// itself as a child that reports a failure, reads the message box the child shows (caption
// and text), answers it, and checks that the child ends with exit code 1.
#include "win32/run/fatal_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "core/base/errors.h"
#include "win32/run/run_sequence.h"
#include "win32/run/run_state.h"

namespace zentrel {
namespace {

// main looks for this switch and then runs one scenario as a child instead of the tests.
constexpr const char* child_switch = "--fatal-child";
// Bounds both the search for the child's box and the wait for the child to end.
constexpr DWORD wait_limit_ms = 15000;

// ---- The child: one failure per scenario name ----

void throw_win32_code() {
    SetLastError(ERROR_ACCESS_DENIED);
    throw sys_error{SYS_ACCESS_DENIED};
}
void throw_hresult() {
    // The last error is set to a different code than the one the HRESULT carries. Because the
    // expected text is the access-denied text, this shows the handler uses the carried code and
    // not GetLastError.
    SetLastError(ERROR_SHARING_VIOLATION);
    throw sys_error{static_cast<std::int32_t>(0x80070005u)};
}
void throw_end_of_file() { throw sys_error{SYS_END_OF_FILE}; }
void throw_aborted() {
    // E_ABORT is shown as "Operation aborted." alone, even with a last error set.
    SetLastError(ERROR_ACCESS_DENIED);
    throw sys_error{static_cast<std::int32_t>(0x80004004u)};
}
// The expected box shows the message only, with no system text.
void throw_fatal_failure() { throw fatal_failure{MSG_CORRUPTED_DATA, false}; }
void throw_bad_alloc() { throw std::bad_alloc(); }

// Each scenario ends the process through fatal_error or run_guarded. Reaching the final return
// means no name matched or a call returned, and the parent then sees exit code 99 instead of 1.
int run_child(const std::string& scenario) {
    if (scenario == "message_and_system_text") {
        SetLastError(ERROR_FILE_NOT_FOUND);
        // true appends the system text for the last error on a second line.
        fatal_error(MSG_CANT_ACCESS_DATA_FILE, true);
    }
    if (scenario == "message_only") {
        SetLastError(ERROR_FILE_NOT_FOUND);
        // false shows only the message, even though a last error is set.
        fatal_error(MSG_OPERATION_ABORTED, false);
    }
    if (scenario == "archive_title") {
        // archive_title replaces the default caption of the box.
        std::wcscpy(archive_title, L"Holiday pictures");
        fatal_error(MSG_INVALID_DATA_FILE, false);
    }
    if (scenario == "system_text_only") {
        SetLastError(ERROR_ACCESS_DENIED);
        // A null message with the system text shows the system text alone.
        fatal_error_text(nullptr, true);
    }
    // With neither text, no box is shown, yet the exit code is still 1.
    if (scenario == "no_text") fatal_error_text(nullptr, false);
    // The parent expects the 300 characters cut to 199.
    if (scenario == "long_text") fatal_error_text(std::string(300, 'x').c_str(), false);
    if (scenario == "guarded_win32_code") run_guarded(throw_win32_code);
    if (scenario == "guarded_hresult") run_guarded(throw_hresult);
    if (scenario == "guarded_end_of_file") run_guarded(throw_end_of_file);
    if (scenario == "guarded_aborted") run_guarded(throw_aborted);
    if (scenario == "guarded_fatal_failure") run_guarded(throw_fatal_failure);
    if (scenario == "guarded_bad_alloc") run_guarded(throw_bad_alloc);
    return 99;  // no scenario of that name, or fatal_error returned
}

// ---- The parent ----

std::string system_text(DWORD code) {
    char buffer[200] = {};
    // FORMAT_MESSAGE_MAX_WIDTH_MASK keeps the text on one line, without the trailing line break,
    // so it compares equal to the box's text. If the call fails, the buffer stays empty, which the
    // first test guards against.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                   code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    return buffer;
}

struct box_search {
    DWORD process_id;
    HWND found;
};

BOOL CALLBACK find_box(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<box_search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    // This is the same match as in-process, but for windows of the child's process id.
    if (owner == search->process_id && IsWindowVisible(window) && std::strcmp(class_name, "#32770") == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

std::string window_text(HWND window) {
    char buffer[1024] = {};
    DWORD_PTR length = 0;
    // WM_GETTEXT works across processes. SMTO_ABORTIFHUNG with a 2-second timeout keeps a hung
    // child from blocking the parent, in which case the buffer stays empty.
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                        &length);
    return buffer;
}

// What one child run showed and how it ended.
struct child_result {
    bool box_shown = false;
    std::string caption;
    std::string text;
    // This initial value is returned unchanged when the child could not be started.
    DWORD exit_code = 0xFFFFFFFF;
};

child_result run_scenario(const char* scenario) {
    child_result result;
    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    // The test program starts itself, with the child switch and the scenario name as its two
    // arguments.
    std::string command = std::string("\"") + program + "\" " + child_switch + " " + scenario;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line, so a writable buffer is passed.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start the child: " << GetLastError();
        return result;
    }
    // Poll until the child shows its box or ends.
    const DWORD start = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right across a tick-count wraparound.
    while (GetTickCount() - start < wait_limit_ms) {
        box_search search{process.dwProcessId, nullptr};
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            Sleep(150);  // let the box finish its initialisation
            result.box_shown = true;
            result.caption = window_text(search.found);
            result.text = window_text(GetDlgItem(search.found, 0xFFFF));
            // Posts the same command that clicking OK sends.
            PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            break;
        }
        // A child that ends without a box, as in no_text, stops the polling.
        if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    // If the child has not ended, it is killed with code 77, so the exit-code check fails instead
    // of the test hanging.
    if (WaitForSingleObject(process.hProcess, wait_limit_ms) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the child did not end";
        TerminateProcess(process.hProcess, 77);
        WaitForSingleObject(process.hProcess, wait_limit_ms);
    }
    GetExitCodeProcess(process.hProcess, &result.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

TEST(fatal_error, shows_the_message_and_the_system_text_on_two_lines_then_exits_with_1) {
    const child_result result = run_scenario("message_and_system_text");
    ASSERT_TRUE(result.box_shown);
    EXPECT_EQ(result.caption, "Zentrel");
    // This makes sure the system has text for the code, so the expected string holds more than the
    // message and a line break.
    ASSERT_FALSE(system_text(ERROR_FILE_NOT_FOUND).empty());
    EXPECT_EQ(result.text, "Can't access data file.\n" + system_text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(result.exit_code, 1u);
}

struct box_case {
    const char* scenario;
    const char* caption;
    std::string text;
};

TEST(fatal_error, message_boxes_of_each_kind) {
    const box_case cases[] = {
        {"message_only", "Zentrel", "Operation aborted."},
        {"archive_title", "Holiday pictures", "Invalid or corrupted data file."},
        {"system_text_only", "Zentrel", system_text(ERROR_ACCESS_DENIED)},
        {"long_text", "Zentrel", std::string(199, 'x')},
        // The handler of the run: a Win32 code and an HRESULT are system errors shown with
        // the system's text for the code they carry (whatever the unwinding left as the last
        // error); E_ABORT is an aborted operation.
        {"guarded_win32_code", "Zentrel", "I/O or other system error.\n" + system_text(ERROR_ACCESS_DENIED)},
        {"guarded_hresult", "Zentrel", "I/O or other system error.\n" + system_text(ERROR_ACCESS_DENIED)},
        {"guarded_end_of_file", "Zentrel", "I/O or other system error.\n" + system_text(ERROR_HANDLE_EOF)},
        {"guarded_aborted", "Zentrel", "Operation aborted."},
        {"guarded_fatal_failure", "Zentrel", "Corrupted data or wrong password."},
        {"guarded_bad_alloc", "Zentrel", "Memory low - failed to allocate memory block."},
    };
    // SCOPED_TRACE names the scenario in any failure, and each case runs a fresh child.
    for (const box_case& expected : cases) {
        SCOPED_TRACE(expected.scenario);
        const child_result result = run_scenario(expected.scenario);
        ASSERT_TRUE(result.box_shown);
        EXPECT_EQ(result.caption, expected.caption);
        EXPECT_EQ(result.text, expected.text);
        EXPECT_EQ(result.exit_code, 1u);
    }
}

TEST(fatal_error, without_any_text_no_box_is_shown_and_the_exit_code_is_1) {
    const child_result result = run_scenario("no_text");
    EXPECT_FALSE(result.box_shown);
    EXPECT_EQ(result.exit_code, 1u);
}

}  // namespace
}  // namespace zentrel

int main(int argc, char** argv) {
    // Exactly two arguments, the first being the child switch, run one scenario and never reach
    // the test framework. Any other command line runs the tests.
    if (argc == 3 && std::strcmp(argv[1], zentrel::child_switch) == 0) return zentrel::run_child(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
