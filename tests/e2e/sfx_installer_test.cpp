// One installing parcel with every kind of object, run the way a user runs it: progress,
// target directory dialog, overwrite prompt, comment and summary, while a gradient
// background, a metafile and a splash dress the screen and a tiled bitmap replaces the
// gradient midway. Afterwards the files, the shortcut, the uninstaller with its log and
// registration, and the absence of temporary pictures are checked.
#include "tests/e2e/install_checks.h"
#include "tests/e2e/screen_pictures.h"
#include "core/view/screen_layout.h"

#include <set>

namespace zentrel::e2e {
namespace {

constexpr int target_tree = 5410;
constexpr int target_edit = 5420;
constexpr std::uint32_t flag_ask_target = 0x20000000;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The first reading of the window that has the control.
const window_info* window_with(const run_result& result, int control) {
    for (const window_info* window : result.first_readings()) {
        if (window->control(control) != nullptr) return window;
    }
    return nullptr;
}

TEST(sfx_installer, every_object_kind_in_one_run) {
    const std::string name = unique_name() + " installer";
    uninstall_files files({name + ".asu"});
    delete_key(name);
    const std::string menu_folder = shell_folder(CSIDL_PROGRAMS) + "\\" + name;
    shell_entry menu_cleanup(menu_folder);
    scratch_folder folder;
    const std::string target = folder / "target";
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    write_file(target + "\\settings.ini", bytes_of("old settings"));
    const std::set<std::string> pictures_before = temporary_pictures();
    const std::vector<std::uint8_t> tool = noise(70000, 5);  // several chunks

    parcel_options options = quick_options(u"Installer");
    options.flags = flag_ask_target;
    const std::u16string link = utf16("Programs|" + name + "\\Tool");
    const std::vector<std::uint8_t> parcel =
        make_parcel(password_key(u"pw", false), options, [&](object_stream_writer& objects) {
            objects.colour_background(rgb(0, 0, 0), rgb(255, 255, 255), 1);
            objects.metafile(20, 10, 120, 110, 0, memory_content(red_metafile(folder)));
            objects.splash(0, memory_content(make_bitmap(160, 120, 8)));
            objects.uninstall(FILE_ATTRIBUTE_ARCHIVE, parcel_times, utf16(name),
                              memory_content(fake_uninstaller()));
            objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|App");
            objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|App\\bin\\tool.exe",
                         memory_content(tool));
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|settings.ini",
                         memory_content(bytes_of("new settings")));
            objects.shortcut({link, u"User|App\\bin\\tool.exe", u"--start", u"The tool", u""});
            objects.comment(u"Read this before the installation goes on.");
            objects.bitmap_background(1, 0, memory_content(make_bitmap(50, 40, 24)));
            objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|App\\readme.txt",
                         memory_content(bytes_of("read me")));
        });
    write_file(folder / "parcel.exe", parcel);

    seen_window at_comment;
    seen_window at_summary;
    run_result result = run_sfx(
        folder / "parcel.exe", "/p pw",
        {when_caption(L"Select Target Directory")
             .has_control(target_tree)
             .set_text(target_edit, wide(target))
             .click(IDOK),
         when_control(overwrite_text).click(overwrite_replace),
         when_control(comment_text)
             .call([&](const window_info& viewer) { at_comment = look_past(viewer, "ZtBgClass"); })
             .click(IDOK),
         when_control(summary_cipher)
             .call([&](const window_info& summary) { at_summary = look_past(summary, "ZtBgClass"); })
             .click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    EXPECT_TRUE(result.message_boxes().empty()) << explain(result);

    // The dialogs shown after the first background stay above it: it owns them.
    for (int control : {target_tree, overwrite_text, comment_text, summary_cipher}) {
        const window_info* dialog = window_with(result, control);
        ASSERT_NE(dialog, nullptr) << "no dialog with control " << control << explain(result);
        EXPECT_EQ(dialog->owner_class, "ZtBgClass") << "dialog with control " << control;
    }

    // At the comment: the gradient, the metafile over it, the splash in the middle.
    ASSERT_TRUE(at_comment.found) << explain(result);
    const RECT desktop = desktop_rect();
    expect_rect(at_comment.rect, desktop);
    EXPECT_EQ(at_comment.pixels.at(70, 60), rgb(255, 0, 0)) << "metafile";
    const std::vector<std::uint32_t> strips = gradient_strips(0, 0xFFFFFF, desktop.right - desktop.left);
    EXPECT_EQ(at_comment.pixels.at(200, 5), strips[200]) << "gradient";
    const int splash_left = (desktop.right - desktop.left - 160) / 2;
    const int splash_top = (desktop.bottom - desktop.top - 120) / 2;
    EXPECT_EQ(at_comment.pixels.at(splash_left + 7, splash_top + 9), pixel_of(8, 7, 9)) << "splash";
    // At the summary: the tiled bitmap has replaced the gradient; metafile and splash stay.
    ASSERT_TRUE(at_summary.found) << explain(result);
    EXPECT_EQ(at_summary.pixels.at(210, 150), pixel_of(24, 210 % 50, 150 % 40)) << "tiled bitmap";
    EXPECT_EQ(at_summary.pixels.at(70, 60), rgb(255, 0, 0)) << "metafile";
    EXPECT_EQ(at_summary.pixels.at(splash_left + 7, splash_top + 9), pixel_of(8, 7, 9)) << "splash";

    EXPECT_EQ(read_file(target + "\\App\\bin\\tool.exe"), tool);
    EXPECT_EQ(string_of(read_file(target + "\\settings.ini")), "new settings");
    EXPECT_EQ(string_of(read_file(target + "\\App\\readme.txt")), "read me");

    const std::string link_file = menu_folder + "\\Tool.lnk";
    const link_contents contents = read_link(link_file);
    ASSERT_TRUE(contents.loaded) << link_file;
    EXPECT_EQ(_stricmp(contents.path.c_str(), (target + "\\App\\bin\\tool.exe").c_str()), 0) << contents.path;
    EXPECT_EQ(contents.arguments, "--start");
    EXPECT_EQ(contents.description, "The tool");

    // Everything created after the uninstall record, in order; the target existed before.
    expected_log log(name);
    log.directory(target + "\\App");
    log.directory(target + "\\App\\bin");
    log.file(target + "\\App\\bin\\tool.exe");
    log.file(target + "\\settings.ini");
    log.directory(menu_folder);
    log.file(link_file);
    log.file(target + "\\App\\readme.txt");
    EXPECT_EQ(read_file(windows_directory() + "\\" + name + ".asu"), log.bytes());
    EXPECT_EQ(read_file(files.uninstaller()), fake_uninstaller());
    EXPECT_EQ(string_of(read_file(files.calls())), "\"" + files.uninstaller() + "\" /Register\n");
    const std::string key_name = std::string(uninstall_list) + "\\" + name;
    EXPECT_EQ(read_value(key_name, "DisplayName").data, name + std::string(1, '\0'));

    EXPECT_EQ(temporary_pictures(), pictures_before);
    delete_key(name);
}

}  // namespace
}  // namespace zentrel::e2e
