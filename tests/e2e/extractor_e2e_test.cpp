// The extractor end to end: parcels built onto zentrel-sfx.exe are run as a user runs them,
// and what they leave on disk is checked: directories, file contents, times and attributes,
// the directory IDs, and the archive title as the caption of the extractor's messages.
#include <shlobj.h>

#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

// The bytes live in a function-local static, so they are built once per test process, and
// write_tree and expect_tree compare against the very same vector.
const std::vector<std::uint8_t>& big_content() {
    static const std::vector<std::uint8_t> bytes = noise(50000, 7);  // spans four 16384-byte chunks
    return bytes;
}

// A small tree: two directory objects, a file whose parent chain is missing, a file larger
// than a read chunk, an empty file.
void write_tree(object_stream_writer& objects) {
    // Only top and top\nested get directory objects. The first file below sits in nested\deeper,
    // which has none, so the extractor has to create that missing parent itself; the summary test
    // counts it as a fourth directory.
    objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|top");
    objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|top\\nested");
    objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|top\\nested\\deeper\\a.txt",
                 memory_content(bytes_of("alpha\r\n")));
    objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|top\\big.bin",
                 memory_content(big_content()));
    // The empty file is the only entry of this tree written with TAG_FILE_REPLACE, and its content
    // is empty_content(); expect_tree checks only that it exists with no bytes and the parcel
    // times.
    objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|top\\empty.txt", empty_content());
}

// Checks the tree that write_tree packs, under target: the directory deeper that has no object of
// its own, then each of the three files. A failing ASSERT_TRUE in the loop returns from this
// helper only, so the test goes on and reports its later checks as well.
void expect_tree(const std::string& target) {
    EXPECT_TRUE(is_directory(target + "\\top\\nested\\deeper"));
    const std::string small = target + "\\top\\nested\\deeper\\a.txt";
    const std::string big = target + "\\top\\big.bin";
    const std::string empty = target + "\\top\\empty.txt";
    for (const std::string& path : {small, big, empty}) {
        entry_state state = state_of(path);
        ASSERT_TRUE(state.exists) << path;
        EXPECT_EQ(state.last_write, parcel_times.last_write) << path;
        EXPECT_EQ(state.last_access, parcel_times.last_access) << path;
        // Every file of the tree is written with FILE_ATTRIBUTE_ARCHIVE alone, so a set read-only
        // bit would mean the extractor added an attribute the parcel did not carry.
        EXPECT_FALSE(state.attributes & FILE_ATTRIBUTE_READONLY) << path;
    }
    EXPECT_EQ(read_file(small), bytes_of("alpha\r\n"));
    EXPECT_EQ(read_file(big), big_content());
    EXPECT_TRUE(read_file(empty).empty());
}

// One instance of the block mode test: name becomes the instance's suffix, and mode is passed to
// set_block_mode.
struct block_mode_case {
    const char* name;
    std::uint32_t mode;
};

class block_mode_test : public ::testing::TestWithParam<block_mode_case> {};

// The same tree, packed under the password "secret", must come out identical under each block
// mode; /q, /p and /t give the quiet mode, the password and the target on the command line.
TEST_P(block_mode_test, quiet_run_with_password_and_target_extracts_the_tree) {
    scratch_folder folder;
    parcel_options options = quick_options(u"Block modes");
    options.set_block_mode(GetParam().mode);
    write_file(folder / "parcel.exe", make_parcel(password_key(u"secret", false), options, write_tree));
    const std::string target = folder / "out";

    // The target is quoted with quote_argument because the scratch folder's path may contain
    // blanks.
    run_result result = run_sfx(folder / "parcel.exe", "/q /p secret /t " + quote_argument(target));

    expect_silent_success(result);
    expect_tree(target);
}

// The name lambda turns each case into a readable instance name, so a failure reads as
// all_modes/…/cbc rather than as an index.
INSTANTIATE_TEST_SUITE_P(all_modes, block_mode_test,
                         ::testing::Values(block_mode_case{"ecb", BLOCK_MODE_ECB}, block_mode_case{"cbc", BLOCK_MODE_CBC},
                                           block_mode_case{"cfb", BLOCK_MODE_CFB}, block_mode_case{"ofb", BLOCK_MODE_OFB}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three files differ only in attributes: read-only, hidden, and neither. This checks which bits
// survive on disk after a quiet run.
TEST(extraction, attributes_are_set_and_the_platform_keeps_read_only_and_hidden) {
    scratch_folder folder;
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(), [](object_stream_writer& objects) {
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, parcel_times,
                                u"User|read-only.txt", memory_content(bytes_of("r")));
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, parcel_times,
                                u"User|hidden.txt", memory_content(bytes_of("h")));
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|plain.txt",
                                memory_content(bytes_of("p")));
               }));
    const std::string target = folder / "out";

    expect_silent_success(run_sfx(folder / "parcel.exe", "/q /p pw /t " + quote_argument(target)));

    // Read-only is only checked as a bit: as root the platform does not enforce it. Hidden is
    // kept in an extended attribute of the host file system.
    EXPECT_TRUE(state_of(target + "\\read-only.txt").attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(state_of(target + "\\hidden.txt").attributes & FILE_ATTRIBUTE_HIDDEN);
    // The plain file must carry neither bit, so the two bits above cannot come from a default the
    // extractor applies to every file.
    EXPECT_FALSE(state_of(target + "\\plain.txt").attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The creation time is not checked: the platform stores no creation time of its own.
    EXPECT_EQ(state_of(target + "\\read-only.txt").last_write, parcel_times.last_write);
}

// The target and its subdirectory kept exist before the run, with a marker file inside. The parcel
// names kept again, this time with the hidden bit, and adds a file to it.
TEST(extraction, existing_directory_is_left_as_it_is) {
    scratch_folder folder;
    const std::string target = folder / "out";
    CreateDirectoryA(target.c_str(), nullptr);
    CreateDirectoryA((target + "\\kept").c_str(), nullptr);
    write_file(target + "\\kept\\marker.txt", bytes_of("marker"));
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(), [](object_stream_writer& objects) {
                   objects.directory(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, u"User|kept");
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|kept\\new.txt",
                                memory_content(bytes_of("new")));
               }));

    expect_silent_success(run_sfx(folder / "parcel.exe", "/q /p pw /t " + quote_argument(target)));

    // The directory object asks for FILE_ATTRIBUTE_HIDDEN, but kept already existed, so the bit
    // must not appear; the marker must survive, and the new file must be written next to it.
    EXPECT_FALSE(state_of(target + "\\kept").attributes & FILE_ATTRIBUTE_HIDDEN) << "attributes of an existing directory changed";
    EXPECT_EQ(read_file(target + "\\kept\\marker.txt"), bytes_of("marker"));
    EXPECT_EQ(read_file(target + "\\kept\\new.txt"), bytes_of("new"));
}

// No rules are passed to run_sfx here, so a comment viewer shown despite /q would not be answered
// by a rule; expect_silent_success is what judges the run.
TEST(extraction, header_comment_is_skipped_in_quiet_mode) {
    scratch_folder folder;
    parcel_options options = quick_options();
    options.header_comment = u"Read me first.";
    write_file(folder / "parcel.exe", make_parcel(password_key(u"pw", false), options, [](object_stream_writer& objects) {
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|f.txt",
                                memory_content(bytes_of("f")));
               }));
    const std::string target = folder / "out";

    expect_silent_success(run_sfx(folder / "parcel.exe", "/q /p pw /t " + quote_argument(target)));

    EXPECT_EQ(read_file(target + "\\f.txt"), bytes_of("f"));
}

// Without /q the extractor shows a window with the control summary_cipher. The rule clicks OK in
// it, and the checks then read the values it displayed.
TEST(extraction, summary_after_a_run_without_quiet_mode) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", make_parcel(password_key(u"secret", false), quick_options(u"Summary"), write_tree));
    const std::string target = folder / "out";

    run_result result = run_sfx(folder / "parcel.exe", "/p secret /t " + quote_argument(target),
                                {when_control(summary_cipher).click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    expect_tree(target);
    const window_info* summary = nullptr;
    // Only first readings are searched, so re-readings of the same window are not counted; if
    // several windows had the control, the last one found is kept.
    for (const window_info* window : result.first_readings()) {
        if (window->control(summary_cipher)) summary = window;
    }
    ASSERT_NE(summary, nullptr) << explain(result);
    EXPECT_EQ(summary->caption, L"Summary");
    EXPECT_EQ(summary->text(summary_cipher), L"DES");
    // out (from /t), top, nested and the missing parent deeper.
    EXPECT_EQ(summary->text(summary_directories), L"4");
    EXPECT_EQ(summary->text(summary_files), L"3");
    // 50007 bytes: 48 kb and a remainder of 855, which rounds up.
    EXPECT_EQ(summary->text(summary_kilobytes), L"49");
}

// Without /q the header comment is shown before anything else; Cancel ends the run with exit
// code 0 and nothing extracted.
class header_comment_test : public ::testing::TestWithParam<bool> {};

// The parameter picks the answer to the comment viewer: true clicks IDOK, false clicks IDCANCEL.
// The exit code is 0 either way, and f.txt must exist exactly when the comment was accepted.
TEST_P(header_comment_test, comment_is_shown_and_must_be_accepted) {
    const bool accept = GetParam();
    scratch_folder folder;
    parcel_options options = quick_options(u"Commented");
    options.header_comment = u"Read me first.";
    // This is an assignment, not an or: any flags that quick_options set are replaced by
    // FLAG_NO_SUMMARY alone.
    options.flags = FLAG_NO_SUMMARY;
    write_file(folder / "parcel.exe", make_parcel(password_key(u"pw", false), options, [](object_stream_writer& objects) {
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|f.txt",
                                memory_content(bytes_of("f")));
               }));
    const std::string target = folder / "out";

    run_result result = run_sfx(folder / "parcel.exe", "/p pw /t " + quote_argument(target),
                                {when_control(comment_text).click(accept ? IDOK : IDCANCEL)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    // The integrity check's progress dialog may come before it.
    ASSERT_FALSE(questions_and_messages(result).empty()) << explain(result);
    // Indexing is done only after the ASSERT_FALSE above has proved the list is non-empty; its
    // first entry must be the viewer, with the archive title as its caption.
    const window_info* viewer = questions_and_messages(result)[0];
    EXPECT_EQ(viewer->caption, L"Commented");
    EXPECT_TRUE(viewer->contains_text(L"Read me first.")) << explain(result);
    EXPECT_EQ(exists(target + "\\f.txt"), accept);
}

// ::testing::Bool yields false, then true; the lambda names these cancel and continue.
INSTANTIATE_TEST_SUITE_P(answers, header_comment_test, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "continue" : "cancel"); });

// ---------------------------------------------------------------------------------------
// Directory IDs

std::string shell_folder(int csidl) {
    // Returns an empty string when the shell reports no such folder. FALSE asks
    // SHGetSpecialFolderPathA not to create the folder.
    char path[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE)) return {};
    return path;
}

// Appends a backslash only when one is missing: "C:\x" becomes "C:\x\", while "C:\" stays as it
// is. An empty path stays empty, so an unknown folder is not turned into "\".
std::string with_backslash(std::string path) {
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path;
}

// Widens one char to one char16_t, so it is meant for ASCII text only, such as the IDs, the
// generated names and the ASCII prefixes built from them.
std::u16string to_u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

struct id_case {
    const char* id;
    std::string base;  // where the ID leads on this machine, with a backslash
};

// Current and Temp map to folders the test creates and hands to the program as its working
// directory and as TMP/TEMP. Every other ID maps to where this machine keeps that folder.
std::vector<id_case> id_cases(const std::string& current, const std::string& temp) {
    char windows[MAX_PATH];
    char system[MAX_PATH];
    // The return values are not checked; the checks later fail on the paths if these calls wrote
    // nothing useful.
    GetWindowsDirectoryA(windows, MAX_PATH);
    GetSystemDirectoryA(system, MAX_PATH);
    // ProgramFiles and programfiles expect the same folder, so an ID spelled in lower case must
    // lead where the mixed-case one does.
    return {
        {"Current", with_backslash(current)},
        {"DriveC", "C:\\"},
        {"ProgramFiles", with_backslash(shell_folder(CSIDL_PROGRAM_FILES))},
        {"programfiles", with_backslash(shell_folder(CSIDL_PROGRAM_FILES))},
        {"Windows", with_backslash(windows)},
        {"System", with_backslash(system)},
        {"Temp", with_backslash(temp)},
        {"Documents", with_backslash(shell_folder(CSIDL_PERSONAL))},
        {"CommonDocuments", with_backslash(shell_folder(CSIDL_COMMON_DOCUMENTS))},
        {"Pictures", with_backslash(shell_folder(CSIDL_MYPICTURES))},
        {"Desktop", with_backslash(shell_folder(CSIDL_DESKTOPDIRECTORY))},
        {"CommonDesktop", with_backslash(shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY))},
        {"Favorites", with_backslash(shell_folder(CSIDL_FAVORITES))},
        {"CommonFavorites", with_backslash(shell_folder(CSIDL_COMMON_FAVORITES))},
        {"Recent", with_backslash(shell_folder(CSIDL_RECENT))},
        {"Start", with_backslash(shell_folder(CSIDL_STARTMENU))},
        {"CommonStart", with_backslash(shell_folder(CSIDL_COMMON_STARTMENU))},
        {"Programs", with_backslash(shell_folder(CSIDL_PROGRAMS))},
        {"CommonPrograms", with_backslash(shell_folder(CSIDL_COMMON_PROGRAMS))},
        {"Startup", with_backslash(shell_folder(CSIDL_STARTUP))},
        {"CommonStartup", with_backslash(shell_folder(CSIDL_COMMON_STARTUP))},
    };
}

// Every ID of both tables, as a directory object (which applies both tables), each creating
// a uniquely named directory in the folder the ID stands for; the system table's IDs also
// as the start of a file path.
TEST(directory_ids, every_id_leads_to_its_folder) {
    scratch_folder folder;
    const std::string current = folder / "current";
    const std::string temp = folder / "temp";
    CreateDirectoryA(current.c_str(), nullptr);
    CreateDirectoryA(temp.c_str(), nullptr);
    // The process id makes the directory names unique per run, because most of these directories
    // are made in folders shared with other programs, such as Windows, Program Files and the
    // desktop.
    const std::string unique = "zt-e2e-id-" + std::to_string(GetCurrentProcessId());
    std::vector<id_case> cases = id_cases(current, temp);
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(), [&](object_stream_writer& objects) {
                   for (std::size_t i = 0; i < cases.size(); ++i) {
                       // Index i is appended to each directory name, so the two spellings of
                       // ProgramFiles create two separate directories. Each one can then be found,
                       // and removed, on its own.
                       objects.directory(FILE_ATTRIBUTE_DIRECTORY,
                                         to_u16(std::string(cases[i].id) + "|" + unique + "-" + std::to_string(i)));
                   }
                   // Temp and Current also start file paths, which puts t.txt inside a new
                   // directory under temp and c.txt directly in current.
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, to_u16("Temp|" + unique + "\\t.txt"),
                                memory_content(bytes_of("t")));
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, to_u16("Current|c.txt"),
                                memory_content(bytes_of("c")));
               }));
    run_options options;
    options.program = folder / "parcel.exe";
    // /t points to out, yet every entry here starts with an ID, so the checks look only under the
    // folders the IDs stand for.
    options.arguments = "/q /p pw /t " + quote_argument(folder / "out");
    options.working_directory = current;
    // With TMP and TEMP set to the scratch temp folder, the Temp ID stays inside the scratch
    // folder.
    options.environment = {{"TMP", temp}, {"TEMP", temp}};

    run_result result = run_sfx(options);

    expect_silent_success(result);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // An empty base means shell_folder found nothing here, and that is reported with the
        // case's ID rather than as a bare missing directory.
        EXPECT_FALSE(cases[i].base.empty()) << cases[i].id << ": the shell has no such folder here";
        const std::string made = cases[i].base + unique + "-" + std::to_string(i);
        EXPECT_TRUE(is_directory(made)) << cases[i].id << " did not lead to " << made;
        // Each directory made is removed, since most of them lie outside the scratch folder.
        RemoveDirectoryA(made.c_str());
    }
    EXPECT_EQ(read_file(temp + "\\" + unique + "\\t.txt"), bytes_of("t"));
    EXPECT_EQ(read_file(current + "\\c.txt"), bytes_of("c"));
}

// Desktop is a shell folder ID. At the start of a file path it is not expanded, so the run must
// end with the system error message, and nothing must reach the real desktop.
TEST(directory_ids, shell_id_at_the_start_of_a_file_path_is_not_expanded) {
    scratch_folder folder;
    const std::string current = folder / "current";
    CreateDirectoryA(current.c_str(), nullptr);
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(), [](object_stream_writer& objects) {
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"Desktop|f.txt",
                                memory_content(bytes_of("f")));
               }));
    run_options options;
    options.program = folder / "parcel.exe";
    options.arguments = "/q /p pw /t " + quote_argument(folder / "out");
    options.working_directory = current;

    run_result result = run_sfx(options);

    expect_failure_message(result, MSG_SYSTEM_ERROR, true);
    EXPECT_FALSE(exists(with_backslash(shell_folder(CSIDL_DESKTOPDIRECTORY)) + "f.txt"));
}

// ---------------------------------------------------------------------------------------
// The archive title is the caption of every message after the header has been read; a parcel
// with the raw-key id stops right after the header with such a message.

struct title_case {
    const char* name;
    std::u16string title;
    std::u16string caption;
};

// Cycles through A to Z: letters(28) is "ABCDEFGHIJKLMNOPQRSTUVWXYZAB", and letters(0) is empty.
std::u16string letters(std::size_t count) {
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char16_t>(u'A' + i % 26);
    return text;
}

class title_test : public ::testing::TestWithParam<title_case> {};

// The parcel uses the raw-key id, so the extractor stops right after the header, and the message
// it shows carries the parcel's title as its caption. No /p is given.
TEST_P(title_test, title_is_the_caption_of_messages) {
    scratch_folder folder;
    std::uint8_t material[7] = {1, 2, 3, 4, 5, 6, 7};
    std::uint8_t file_id[16] = {};
    write_file(folder / "parcel.exe", make_parcel(raw_parcel_key(file_id, raw_key_id, material),
                                                  quick_options(GetParam().title), [](object_stream_writer&) {}));

    run_result result = run_sfx(folder / "parcel.exe", "/q /t " + quote_argument(folder / "out"));

    // The expected caption goes through through_ansi first, so the Latin letters case is compared
    // as that conversion renders it.
    expect_failure_message(result, MSG_RAW_KEYS_UNSUPPORTED, false, through_ansi(GetParam().caption));
}

// Titles of 79 units are kept, while 80 and 300 units are cut to 79. The last case gives its
// length, 5, explicitly, because constructing from the bare literal would stop at the zero unit
// and never store "cd". An empty title keeps "Zentrel" as the caption.
INSTANTIATE_TEST_SUITE_P(
    titles, title_test,
    ::testing::Values(title_case{"empty_keeps_default", u"", u"Zentrel"},
                      title_case{"short", u"Setup of Example", u"Setup of Example"},
                      title_case{"blanks_kept", u"  two  blanks  ", u"  two  blanks  "},
                      title_case{"latin_letters", u"Caf\u00e9 \u00fcber", u"Caf\u00e9 \u00fcber"},
                      title_case{"units_79_kept", letters(79), letters(79)},
                      title_case{"units_80_cut_to_79", letters(80), letters(79)},
                      title_case{"units_300_cut_to_79", letters(300), letters(79)},
                      title_case{"zero_unit_ends_it", std::u16string(u"Ab\0cd", 5), u"Ab"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel::e2e
