// The target directory dialog end to end: when it is shown (header flag, User paths without
// /t) and when not, what a typed path becomes (missing levels created, a bare drive, empty
// entries refused), Cancel in its three forms, and the current directory preselected.
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

constexpr int target_tree = 5410;
constexpr int target_edit = 5420;
constexpr std::uint32_t flag_ask_target = 0x20000000;
const std::wstring dialog_caption = L"Select Target Directory";

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

window_rule when_target_dialog() { return when_caption(dialog_caption).has_control(target_tree); }

// A parcel with a directory and a file below the User directory (prefix: a folder of the
// target the objects go to, may be empty).
std::vector<std::uint8_t> user_parcel(std::uint32_t flags, const std::string& prefix = "") {
    parcel_options options = quick_options(u"Target Test");
    options.flags = flags;
    const std::string directory = "User|" + prefix + "docs";
    const std::string file = "User|" + prefix + "docs\\a.txt";
    return make_parcel(password_key(u"pw", false), options, [&](object_stream_writer& objects) {
        objects.directory(FILE_ATTRIBUTE_DIRECTORY, std::u16string(directory.begin(), directory.end()));
        objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, std::u16string(file.begin(), file.end()),
                     memory_content(bytes_of("extracted")));
    });
}

run_result run_in(const std::string& program, const std::string& arguments, const std::string& working_directory,
                  std::vector<window_rule> rules) {
    run_options options;
    options.program = program;
    options.arguments = arguments;
    options.working_directory = working_directory;
    options.rules = std::move(rules);
    return run_sfx(options);
}

void expect_extracted_into(const std::string& target) {
    EXPECT_TRUE(is_directory(target + "\\docs")) << target;
    EXPECT_EQ(read_file(target + "\\docs\\a.txt"), bytes_of("extracted")) << target;
}

// The header flag asks before the first object; quiet mode does not suppress the question.
// A typed path with two missing levels is created, outermost first, and used.
TEST(target_directory_test, flag_shows_dialog_and_typed_path_is_created) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", user_parcel(flag_ask_target));
    const std::string target = folder / "new1\\new2";
    run_result result = run_in(folder / "parcel.exe", "/q /p pw", folder.path(),
                               {when_target_dialog().set_text(target_edit, wide(target)).click(IDOK).expect_nothing_more()});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    std::vector<const window_info*> windows = result.first_readings();
    ASSERT_EQ(windows.size(), 1u) << explain(result);
    const window_info& dialog = *windows[0];
    EXPECT_EQ(dialog.caption, dialog_caption);
    ASSERT_NE(dialog.control(target_tree), nullptr);
    EXPECT_EQ(dialog.control(target_tree)->class_name, "SysTreeView32");
    ASSERT_NE(dialog.control(IDCANCEL), nullptr);
    EXPECT_EQ(dialog.text(IDOK), L"OK");
    EXPECT_EQ(dialog.text(IDCANCEL), L"Cancel");
    expect_extracted_into(target);
}

// A User path asks for the target even when the header flag is clear; a typed path that
// ends with a backslash keeps exactly one.
TEST(target_directory_test, user_path_shows_dialog_without_flag) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", user_parcel(0));
    const std::string target = folder / "chosen";
    run_result result = run_in(folder / "parcel.exe", "/q /p pw", folder.path(),
                               {when_target_dialog().set_text(target_edit, wide("  " + target + "\\  ")).click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    EXPECT_EQ(result.first_readings()[0]->caption, dialog_caption);
    expect_extracted_into(target);
}

// Visible windows with a progress bar (the test program has none of its own).
BOOL CALLBACK count_progress_window(HWND window, LPARAM count) {
    if (IsWindowVisible(window) && GetDlgItem(window, progress_bar) != nullptr) ++*reinterpret_cast<int*>(count);
    return TRUE;
}

int visible_progress_windows() {
    int count = 0;
    EnumWindows(count_progress_window, reinterpret_cast<LPARAM>(&count));
    return count;
}

// Without /q the extraction's progress dialog is open when the question comes: it is hidden
// while the dialog is shown (it is topmost and would cover it), and the run goes on after OK.
TEST(target_directory_test, progress_dialog_is_hidden_while_asking) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", user_parcel(flag_ask_target));
    const std::string target = folder / "shown";
    int progress_windows = -1;
    run_result result =
        run_in(folder / "parcel.exe", "/p pw", folder.path(),
               {when_target_dialog()
                    .call([&](const window_info&) { progress_windows = visible_progress_windows(); })
                    .set_text(target_edit, wide(target))
                    .click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    EXPECT_EQ(progress_windows, 0) << explain(result);
    expect_extracted_into(target);
}

// With /t the target is given: no dialog, flag or not.
TEST(target_directory_test, target_switch_means_no_dialog) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", user_parcel(flag_ask_target));
    const std::string target = folder / "given";
    run_result result = run_in(folder / "parcel.exe", "/q /p pw /t " + quote_argument(target), folder.path(), {});
    expect_silent_success(result);
    expect_extracted_into(target);
}

// The current directory is the default target and is preselected: the edit box shows it
// with its backslash and OK is enabled; OK as it stands extracts there.
TEST(target_directory_test, current_directory_is_preselected) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", user_parcel(flag_ask_target));
    const std::string current = folder / "current";
    ASSERT_TRUE(CreateDirectoryA(current.c_str(), nullptr));
    run_result result = run_in(folder / "parcel.exe", "/q /p pw", current, {when_target_dialog().click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    const window_info& dialog = *result.first_readings()[0];
    EXPECT_EQ(dialog.text(target_edit), wide(current + "\\")) << explain(result);
    ASSERT_NE(dialog.control(IDOK), nullptr);
    EXPECT_TRUE(dialog.control(IDOK)->enabled) << explain(result);
    expect_extracted_into(current);
}

// A bare drive is taken as its root and nothing is created for it. The parcel writes below a
// folder of a unique name on C:, removed afterwards.
TEST(target_directory_test, bare_drive_becomes_its_root) {
    scratch_folder folder;
    const std::string unique = "zt-target-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(GetTickCount() % 100000);
    write_file(folder / "parcel.exe", user_parcel(flag_ask_target, unique + "\\"));
    for (const std::wstring typed : {L"C:", L"c:\\"}) {
        run_result result = run_in(folder / "parcel.exe", "/q /p pw", folder.path(),
                                   {when_target_dialog().set_text(target_edit, typed).click(IDOK)});
        EXPECT_EQ(result.exit_code, 0u) << explain(result);
        EXPECT_TRUE(result.errors.empty()) << explain(result);
        EXPECT_EQ(result.first_readings().size(), 1u) << explain(result);
        expect_extracted_into("C:\\" + unique);
        scratch_folder::remove_tree("C:\\" + unique);
    }
}

// Entries that name no directory end the run with "Invalid directory."; nothing is written.
TEST(target_directory_test, empty_entries_are_invalid) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", user_parcel(flag_ask_target));
    for (const std::wstring typed : {L"", L"   ", L"\\", L" \\ "}) {
        run_result result = run_in(folder / "parcel.exe", "/q /p pw", folder.path(),
                                   {when_target_dialog().set_text(target_edit, typed).click(IDOK),
                                    when_message(message(MSG_INVALID_DIRECTORY)).click(IDOK).expect_nothing_more()});
        EXPECT_EQ(result.exit_code, 1u) << "typed \"" << to_utf8(typed) << "\"" << explain(result);
        EXPECT_TRUE(result.errors.empty()) << explain(result);
        ASSERT_EQ(result.message_texts().size(), 1u) << explain(result);
        EXPECT_EQ(result.message_texts()[0], message(MSG_INVALID_DIRECTORY));
        EXPECT_FALSE(exists(folder / "docs"));
    }
}

// A path that cannot be created (a file stands where a folder should be) is a system error
// with the system's text.
TEST(target_directory_test, path_that_cannot_be_created_is_a_system_error) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", user_parcel(flag_ask_target));
    write_file(folder / "file", bytes_of("not a folder"));
    run_result result =
        run_in(folder / "parcel.exe", "/q /p pw", folder.path(),
               {when_target_dialog().set_text(target_edit, wide(folder / "file\\below")).click(IDOK),
                when_message(message(MSG_SYSTEM_ERROR)).click(IDOK).expect_nothing_more()});
    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    ASSERT_EQ(result.message_texts().size(), 1u) << explain(result);
    const std::wstring first_line = message(MSG_SYSTEM_ERROR) + L"\n";
    EXPECT_EQ(result.message_texts()[0].substr(0, first_line.size()), first_line) << explain(result);
    EXPECT_GT(result.message_texts()[0].size(), first_line.size()) << "no system text" << explain(result);
}

enum class cancel_kind { button, escape, close_box };

class target_cancel_test : public ::testing::TestWithParam<cancel_kind> {};

// Cancel, Esc and the close box end the run with "Operation aborted." before anything is
// written.
TEST_P(target_cancel_test, cancel_aborts_the_run) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", user_parcel(flag_ask_target));
    window_rule answer = when_target_dialog();
    if (GetParam() == cancel_kind::button) answer.click(IDCANCEL);
    if (GetParam() == cancel_kind::escape) answer.press_escape();
    if (GetParam() == cancel_kind::close_box) answer.close();
    run_result result = run_in(folder / "parcel.exe", "/q /p pw", folder.path(),
                               {answer, when_message(message(MSG_OPERATION_ABORTED)).click(IDOK).expect_nothing_more()});
    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_EQ(result.message_texts().size(), 1u) << explain(result);
    EXPECT_EQ(result.message_texts()[0], message(MSG_OPERATION_ABORTED));
    EXPECT_FALSE(exists(folder / "docs"));
}

INSTANTIATE_TEST_SUITE_P(answers, target_cancel_test,
                         ::testing::Values(cancel_kind::button, cancel_kind::escape, cancel_kind::close_box));

}  // namespace
}  // namespace zentrel::e2e
