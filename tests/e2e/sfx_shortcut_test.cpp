// Shortcut objects end to end: links in the start menu's programs folder (their missing
// directory made and counted) and on the desktop, read back through the shell's link object;
// system IDs in the target and the icon file, none in the arguments and the description; a
// link that cannot be saved.
#include "sfx_fixture.h"

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace zentrel::e2e {
namespace {

std::string run_arguments(const scratch_folder& folder, bool quiet = true) {
    return std::string(quiet ? "/q " : "") + "/p pw /t " + quote_argument(folder / "out");
}

// A shell folder of this machine (made if missing), without a trailing backslash.
std::string shell_folder(int id) {
    char path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, id, TRUE));
    return path;
}

std::string windows_directory() {
    char path[MAX_PATH] = {};
    GetWindowsDirectoryA(path, MAX_PATH);
    std::string result = path;
    if (!result.empty() && result.back() == '\\') result.pop_back();
    return result;
}

// What a saved link holds.
struct link_contents {
    bool loaded = false;
    std::string path;
    std::string arguments;
    std::string description;
    std::string icon_file;
    int icon_index = -1;
};

link_contents read_link(const std::string& file) {
    link_contents contents;
    CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            int units = MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, nullptr, 0);
            std::wstring wide(static_cast<std::size_t>(units), L'\0');
            MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, &wide[0], units);
            if (SUCCEEDED(persist->Load(wide.c_str(), STGM_READ))) {
                contents.loaded = true;
                char text[1024];
                text[0] = 0;
                link->GetPath(text, sizeof text, nullptr, 0);
                contents.path = text;
                text[0] = 0;
                link->GetArguments(text, sizeof text);
                contents.arguments = text;
                text[0] = 0;
                link->GetDescription(text, sizeof text);
                contents.description = text;
                text[0] = 0;
                link->GetIconLocation(text, sizeof text, &contents.icon_index);
                contents.icon_file = text;
            }
            persist->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return contents;
}

// Removes what a test leaves in the shell folders, before and after it.
class shell_entry {
public:
    explicit shell_entry(std::string path) : path_(std::move(path)) { scratch_folder::remove_tree(path_); }
    ~shell_entry() { scratch_folder::remove_tree(path_); }
    shell_entry(const shell_entry&) = delete;
    shell_entry& operator=(const shell_entry&) = delete;

private:
    std::string path_;
};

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
