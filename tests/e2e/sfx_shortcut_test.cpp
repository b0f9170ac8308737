// Shortcut objects end to end: links in the start menu's programs folder (their missing
// directory made and counted) and on the desktop, read back through the shell's link object;
// system IDs in the target and the icon file, none in the arguments and the description; a
// link that cannot be saved.
#include "tests/e2e/install_checks.h"

namespace zentrel::e2e {
namespace {

std::string run_arguments(const scratch_folder& folder, bool quiet = true) {
    return std::string(quiet ? "/q " : "") + "/p pw /t " + quote_argument(folder / "out");
}

std::vector<std::uint8_t> shortcut_parcel(const shortcut_strings& strings, bool with_target_file = true) {
    parcel_options options = quick_options(u"Linked");
    return make_parcel(password_key(u"pw", false), options, [&](object_stream_writer& objects) {
        if (with_target_file) {
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|bin\\editor.exe",
                         memory_content(bytes_of("MZ")));
        }
        objects.shortcut(strings);
    });
}

TEST(shortcut_test, start_menu_link_in_a_new_directory_is_saved_with_its_fields) {
    scratch_folder folder;
    const std::string tools = shell_folder(CSIDL_PROGRAMS) + "\\Tools";
    shell_entry cleanup(tools);
    write_file(folder / "parcel.exe", shortcut_parcel({u"Programs|Tools\\Editor", u"User|bin\\editor.exe",
                                                       u"User|x --flag", u"Windows|not a path", u""}));

    expect_silent_success(run_sfx(folder / "parcel.exe", run_arguments(folder)));

    EXPECT_TRUE(is_directory(tools));
    link_contents link = read_link(tools + "\\Editor.lnk");
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(_stricmp(link.path.c_str(), (folder / "out\\bin\\editor.exe").c_str()), 0) << link.path;
    // Arguments and description are taken literally, IDs and all.
    EXPECT_EQ(link.arguments, "User|x --flag");
    EXPECT_EQ(link.description, "Windows|not a path");
    // An empty icon file still sets the location: empty, first icon.
    EXPECT_EQ(link.icon_file, "");
    EXPECT_EQ(link.icon_index, 0);
}

TEST(shortcut_test, directory_made_for_a_link_is_counted_in_the_summary) {
    scratch_folder folder;
    const std::string tools = shell_folder(CSIDL_PROGRAMS) + "\\Tools";
    shell_entry cleanup(tools);
    write_file(folder / "parcel.exe",
               shortcut_parcel({u"Programs|Tools\\Editor", u"User|bin\\editor.exe", u"", u"", u""}));

    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder, false),
                                {when_control(summary_cipher).click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    const window_info* summary = nullptr;
    for (const window_info* window : result.first_readings()) {
        if (window->control(summary_cipher) != nullptr) summary = window;
    }
    ASSERT_NE(summary, nullptr) << explain(result);
    // out and bin for the file, Tools for the link.
    EXPECT_EQ(summary->text(summary_directories), L"3") << explain(result);
    EXPECT_TRUE(exists(tools + "\\Editor.lnk"));
}

TEST(shortcut_test, desktop_link_expands_system_ids_in_target_and_icon_file) {
    scratch_folder folder;
    const std::string link_file = shell_folder(CSIDL_DESKTOPDIRECTORY) + "\\Zentrel notes.lnk";
    shell_entry cleanup(link_file);
    write_file(folder / "parcel.exe",
               shortcut_parcel({u"Desktop|Zentrel notes", u"Windows|notepad.exe", u"readme.txt",
                                u"Read the notes", u"Windows|notepad.exe"},
                               false));

    expect_silent_success(run_sfx(folder / "parcel.exe", run_arguments(folder)));

    link_contents link = read_link(link_file);
    ASSERT_TRUE(link.loaded);
    const std::string notepad = windows_directory() + "\\notepad.exe";
    EXPECT_EQ(_stricmp(link.path.c_str(), notepad.c_str()), 0) << link.path;
    EXPECT_EQ(link.arguments, "readme.txt");
    EXPECT_EQ(link.description, "Read the notes");
    EXPECT_EQ(_stricmp(link.icon_file.c_str(), notepad.c_str()), 0) << link.icon_file;
    EXPECT_EQ(link.icon_index, 0);
}

TEST(shortcut_test, link_that_cannot_be_saved_ends_the_run_with_its_message) {
    scratch_folder folder;
    // A directory where the link file would go: the link object cannot save over it.
    const std::string tools = shell_folder(CSIDL_PROGRAMS) + "\\Tools";
    shell_entry cleanup(tools);
    ASSERT_TRUE(CreateDirectoryA(tools.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((tools + "\\Editor.lnk").c_str(), nullptr));
    write_file(folder / "parcel.exe",
               shortcut_parcel({u"Programs|Tools\\Editor", u"User|bin\\editor.exe", u"", u"", u""}));

    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder));

    expect_failure_message(result, MSG_CANT_CREATE_SHORTCUT, false, L"Linked");
    // Objects before the shortcut stay.
    EXPECT_TRUE(exists(folder / "out\\bin\\editor.exe"));
}

}  // namespace
}  // namespace zentrel::e2e
