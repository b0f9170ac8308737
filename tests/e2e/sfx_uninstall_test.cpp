// The uninstall registration end to end: the uninstaller lands in the Windows directory, the
// log lists what the extraction created (with its checksum), the uninstaller registers itself
// once, and the installation appears in the registry's uninstall list.
#include "tests/e2e/install_checks.h"

#include <set>

namespace zentrel::e2e {
namespace {

// The uninstall record first, then a new directory, a file whose parent is made for it, an
// existing file the user skips and the first directory again (existing: not logged).
TEST(sfx_uninstall, installs_logs_registers_and_registers_the_uninstaller_once) {
    const std::string name = unique_name();
    uninstall_files files({name + ".asu"});
    const std::string key_name = std::string(uninstall_list) + "\\" + name;
    delete_key(name);
    scratch_folder folder;
    const std::string target = folder / "out";
    CreateDirectoryA(target.c_str(), nullptr);
    write_file(target + "\\b.txt", bytes_of("old b"));
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(), [&](object_stream_writer& objects) {
                   objects.uninstall(FILE_ATTRIBUTE_ARCHIVE, parcel_times, utf16(name),
                                     memory_content(fake_uninstaller()));
                   objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|dir");
                   objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|dir\\sub\\a.txt",
                                memory_content(bytes_of("new a")));
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|b.txt",
                                memory_content(bytes_of("new b")));
                   objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|dir");
               }));
    const std::string windows = windows_directory();
    const std::string log_path = windows + "\\" + name + ".asu";
    const std::string arguments = "/q /p pw /t " + quote_argument(target);

    run_result first = run_sfx(folder / "parcel.exe", arguments,
                               {when_control(overwrite_text).click(overwrite_skip).expect_nothing_more()});

    EXPECT_EQ(first.exit_code, 0u) << explain(first);
    EXPECT_TRUE(first.errors.empty()) << explain(first);
    EXPECT_EQ(read_file(files.uninstaller()), fake_uninstaller());
    EXPECT_EQ(string_of(read_file(folder / "out\\b.txt")), "old b");
    expected_log log(name);
    log.directory(target + "\\dir");
    log.directory(target + "\\dir\\sub");
    log.file(target + "\\dir\\sub\\a.txt");
    log.file(target + "\\b.txt");
    EXPECT_EQ(read_file(log_path), log.bytes());
    const std::string registration = "\"" + files.uninstaller() + "\" /Register\n";
    EXPECT_EQ(string_of(read_file(files.calls())), registration);

    const registry_value display_name = read_value(key_name, "DisplayName");
    const registry_value display_icon = read_value(key_name, "DisplayIcon");
    const registry_value uninstall_string = read_value(key_name, "UninstallString");
    EXPECT_EQ(display_name.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(display_name.data, name + std::string(1, '\0'));
    EXPECT_EQ(display_icon.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(display_icon.data, files.uninstaller() + std::string(1, '\0'));
    EXPECT_EQ(uninstall_string.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(uninstall_string.data,
              "\"" + files.uninstaller() + "\" \"" + log_path + "\"" + std::string(1, '\0'));

    // Again: the uninstaller and the log are written anew, but the log exists, so the
    // uninstaller is not started; the directories exist now and are not logged.
    write_file(files.uninstaller(), bytes_of("an older uninstaller"));
    run_result second = run_sfx(folder / "parcel.exe", arguments,
                                {when_control(overwrite_text).click(overwrite_skip).expect_nothing_more()});

    EXPECT_EQ(second.exit_code, 0u) << explain(second);
    EXPECT_EQ(read_file(files.uninstaller()), fake_uninstaller());
    expected_log again(name);
    again.file(target + "\\dir\\sub\\a.txt");
    again.file(target + "\\b.txt");
    EXPECT_EQ(read_file(log_path), again.bytes());
    EXPECT_EQ(string_of(read_file(files.calls())), registration);
    EXPECT_TRUE(read_value(key_name, "UninstallString").found);

    delete_key(name);
}

// No name: the log is ".asu" with the shortest content, and the key is a new braced GUID.
TEST(sfx_uninstall, empty_name_registers_under_a_new_guid) {
    uninstall_files files({".asu"});
    scratch_folder folder;
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(), [&](object_stream_writer& objects) {
                   objects.uninstall(FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"", memory_content(fake_uninstaller()));
               }));
    const std::set<std::string> before = uninstall_subkeys();

    run_result result = run_sfx(folder / "parcel.exe", "/q /p pw /t " + quote_argument(folder / "out"));

    expect_silent_success(result);
    std::vector<std::string> added;
    for (const std::string& key : uninstall_subkeys()) {
        if (before.count(key) == 0) added.push_back(key);
    }
    for (const std::string& key : added) delete_key(key);
    ASSERT_EQ(added.size(), 1u);
    const std::string& guid = added[0];
    ASSERT_EQ(guid.size(), 38u) << guid;
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (std::size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[i], '-') << guid;
    const std::string log_path = windows_directory() + "\\.asu";
    EXPECT_EQ(read_file(log_path), expected_log("").bytes());
    EXPECT_EQ(read_file(log_path).size(), 14u);
    EXPECT_EQ(string_of(read_file(files.calls())), "\"" + files.uninstaller() + "\" /Register\n");
    (void)guid;
}

// A second uninstall record ends the run; nothing is registered.
TEST(sfx_uninstall, second_record_is_refused) {
    const std::string name = unique_name() + " twice";
    uninstall_files files({name + ".asu"});
    delete_key(name);
    scratch_folder folder;
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(), [&](object_stream_writer& objects) {
                   for (int i = 0; i < 2; ++i)
                       objects.uninstall(FILE_ATTRIBUTE_ARCHIVE, parcel_times, utf16(name),
                                         memory_content(fake_uninstaller()));
               }));

    run_result result = run_sfx(folder / "parcel.exe", "/q /p pw /t " + quote_argument(folder / "out"),
                                {when_message(message(MSG_MULTIPLE_UNINSTALL_RECORDS).substr(0, 10)).click(IDOK)});

    expect_failure_message(result, MSG_MULTIPLE_UNINSTALL_RECORDS);
    EXPECT_FALSE(key_exists(std::string(uninstall_list) + "\\" + name));
    delete_key(name);
}

}  // namespace
}  // namespace zentrel::e2e
