// Directory-ID matching, the shell folders behind each ID and the splice of a base directory
// in front of the rest of a path.
#include "core/objects/directory_id_table.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace zentrel {
namespace {

// One row of the matching table: a path, whether the system table or the shell table is tried, how
// many units a match takes (the name plus its bar, so "ProgramFiles|" takes 13), and the ID it
// should yield.
struct match_case {
    const char16_t* path;
    bool system_table;             // which table is tried
    std::size_t expected_taken;    // 0: no match
    directory_id expected_id;
};

// A parameterized fixture: each match_case in the instantiation below runs as its own test.
class directory_id_match_test : public testing::TestWithParam<match_case> {};

TEST_P(directory_id_match_test, matches_only_a_leading_name_with_its_bar) {
    const match_case& c = GetParam();
    std::u16string path(c.path);
    // The ID is only compared when a match is expected. Starting from drive_c, a row that expects
    // another ID shows that the match wrote it; the DriveC row cannot show that.
    directory_id id = directory_id::drive_c;
    // The path is passed as pointer and length, not as a terminated string. The result counts the
    // units consumed, so "Windows|ztuns.exe" gives 8 and the rest starts right after the bar.
    std::size_t taken = match_directory_id(c.system_table ? system_id_table() : shell_id_table(), path.data(),
                                           path.size(), &id);
    EXPECT_EQ(taken, c.expected_taken);
    // On a miss the ID is left unchecked, so the ID written in rows that expect 0 is never
    // compared.
    if (c.expected_taken != 0) {
        EXPECT_EQ(id, c.expected_id);
    }
}

// The rows cover case-insensitive names, a bar that must follow the name directly, an exact name
// length, a name only at the very start, and tables kept apart. "Startup|a" taking 8 on the shell
// table shows that "Start" does not stop at a prefix, because its bar would have to follow.
INSTANTIATE_TEST_SUITE_P(
    cases, directory_id_match_test,
    testing::Values(
        match_case{u"ProgramFiles|a.txt", true, 13, directory_id::program_files},
        match_case{u"programfiles|a.txt", true, 13, directory_id::program_files},  // case ignored
        match_case{u"PROGRAMFILES|a.txt", true, 13, directory_id::program_files},
        match_case{u"wInDoWs|ztuns.exe", true, 8, directory_id::windows},
        match_case{u"User|", true, 5, directory_id::user},                         // nothing after the bar
        match_case{u"Current|x\\y", true, 8, directory_id::current},
        match_case{u"DriveC|", true, 7, directory_id::drive_c},
        match_case{u"CommonDocuments|d", true, 16, directory_id::common_documents},
        match_case{u"Pictures|p.bmp", true, 9, directory_id::pictures},
        match_case{u"Windows", true, 0, directory_id::windows},                    // no bar
        match_case{u"Windows\\a", true, 0, directory_id::windows},
        match_case{u"UserX|a", true, 0, directory_id::user},                       // longer name
        match_case{u"Use|a", true, 0, directory_id::user},                         // shorter name
        match_case{u"|a", true, 0, directory_id::user},
        match_case{u"", true, 0, directory_id::user},
        match_case{u"C:\\Windows|a", true, 0, directory_id::windows},              // not at the start
        match_case{u" Windows|a", true, 0, directory_id::windows},
        match_case{u"Desktop|a", true, 0, directory_id::desktop},                  // shell name, system table
        match_case{u"Windows|a", false, 0, directory_id::windows},                 // system name, shell table
        match_case{u"Desktop|a", false, 8, directory_id::desktop},
        match_case{u"commondesktop|a", false, 14, directory_id::common_desktop},
        match_case{u"Start|a", false, 6, directory_id::start},
        match_case{u"Startup|a", false, 8, directory_id::startup},                 // not taken for Start
        match_case{u"CommonStart|a", false, 12, directory_id::common_start},
        match_case{u"CommonStartup|a", false, 14, directory_id::common_startup},
        match_case{u"CommonFavorites|a", false, 16, directory_id::common_favorites},
        match_case{u"Programs|a", false, 9, directory_id::programs},
        match_case{u"Recent|", false, 7, directory_id::recent}));

// Pins the count and the order of entries in both tables: ten system names and eleven shell names.
TEST(directory_id_table, tables_hold_their_names_in_order) {
    const char* system_names[] = {"User", "Current", "DriveC", "ProgramFiles", "Windows",
                                  "System", "Temp", "Documents", "CommonDocuments", "Pictures"};
    const char* shell_names[] = {"Desktop", "CommonDesktop", "Favorites", "CommonFavorites",
                                 "Recent", "Start", "CommonStart", "Programs",
                                 "CommonPrograms", "Startup", "CommonStartup"};
    ASSERT_EQ(system_id_table().count, std::size(system_names));
    ASSERT_EQ(shell_id_table().count, std::size(shell_names));
    for (std::size_t i = 0; i < std::size(system_names); ++i)
        EXPECT_STREQ(system_id_table().entries[i].name, system_names[i]);
    for (std::size_t i = 0; i < std::size(shell_names); ++i)
        EXPECT_STREQ(shell_id_table().entries[i].name, shell_names[i]);
}

// The length argument bounds the read. With 3, "Tem" cannot match. With 4, "Temp" lacks its bar
// within the length even though the string holds one at index 4. Only with 5 does "Temp|" match
// and take 5.
TEST(directory_id_table, only_the_matched_length_is_read) {
    // A path shorter than a name with its bar is never read past its length.
    std::u16string path = u"Temp";
    // Left uninitialized; the test never reads it.
    directory_id id;
    EXPECT_EQ(match_directory_id(system_id_table(), path.data(), 3, &id), 0u);
    path = u"Temp|x";
    EXPECT_EQ(match_directory_id(system_id_table(), path.data(), 4, &id), 0u);
    EXPECT_EQ(match_directory_id(system_id_table(), path.data(), 5, &id), 5u);
}

// An ID, the platform flag, and the shell folder numbers expected from shell_folder_choices, in
// the order they are listed.
struct folder_case {
    directory_id id;
    bool nt_platform;
    std::vector<int> folders;
};

// Some IDs give two choices (common_documents gives 46 then 5), some differ by platform
// (common_desktop gives 25 with the flag set, 16 without), and the system-table IDs from user to
// temp give none.
TEST(directory_id_table, shell_folders_by_platform) {
    const folder_case cases[] = {
        {directory_id::program_files, true, {38}},
        {directory_id::documents, false, {5}},
        {directory_id::common_documents, true, {46, 5}},
        {directory_id::common_documents, false, {46, 5}},
        {directory_id::pictures, true, {39, 5}},
        {directory_id::desktop, true, {16}},
        {directory_id::common_desktop, true, {25}},
        {directory_id::common_desktop, false, {16}},
        {directory_id::favorites, true, {6}},
        {directory_id::common_favorites, true, {31, 6}},
        {directory_id::common_favorites, false, {6}},
        {directory_id::recent, true, {8}},
        {directory_id::start, true, {11}},
        {directory_id::common_start, true, {22}},
        {directory_id::common_start, false, {11}},
        {directory_id::programs, false, {2}},
        {directory_id::common_programs, true, {23}},
        {directory_id::common_programs, false, {2}},
        {directory_id::startup, true, {7}},
        {directory_id::common_startup, true, {24}},
        {directory_id::common_startup, false, {7}},
        {directory_id::user, true, {}},
        {directory_id::current, true, {}},
        {directory_id::drive_c, true, {}},
        {directory_id::windows, true, {}},
        {directory_id::system, true, {}},
        {directory_id::temp, true, {}},
    };
    for (const folder_case& c : cases) {
        // Sized by max_shell_folder_choices and zeroed; only the first count entries are compared,
        // so slots beyond count are never checked.
        int folders[max_shell_folder_choices] = {};
        std::size_t count = shell_folder_choices(c.id, c.nt_platform, folders);
        EXPECT_EQ(std::vector<int>(folders, folders + count), c.folders)
            << "id " << static_cast<int>(c.id) << " nt " << c.nt_platform;
    }
}

// Only some IDs have a literal path; desktop and windows give nullptr. Several IDs share
// "C:\Documents\".
TEST(directory_id_table, literal_fallbacks) {
    EXPECT_STREQ(literal_fallback(directory_id::program_files), "C:\\Program Files\\");
    EXPECT_STREQ(literal_fallback(directory_id::documents), "C:\\Documents\\");
    EXPECT_STREQ(literal_fallback(directory_id::common_documents), "C:\\Documents\\");
    EXPECT_STREQ(literal_fallback(directory_id::pictures), "C:\\Documents\\");
    EXPECT_EQ(literal_fallback(directory_id::desktop), nullptr);
    EXPECT_EQ(literal_fallback(directory_id::windows), nullptr);
}

// A 260-unit buffer holding text, with guard units after the terminator.
std::u16string path_buffer(const std::u16string& text) {
    // The buffer is filled with '#' guard units, then overwritten by the text and a terminator.
    // The text must be shorter than path_buffer_units, so that the terminator's index stays
    // inside.
    std::u16string buffer(path_buffer_units, u'#');
    buffer.replace(0, text.size(), text);
    buffer[text.size()] = 0;
    return buffer;
}

// Reads up to the first null, so guard units after the terminator never enter the comparison.
std::u16string text_of(const std::u16string& buffer) { return std::u16string(buffer.c_str()); }

TEST(directory_id_table, splice_puts_the_base_in_front_of_the_rest) {
    std::u16string buffer = path_buffer(u"Windows|ztuns.exe");
    std::u16string base = u"C:\\windows\\";
    // Taking 8 units drops "Windows|" and moves "ztuns.exe" to just after the base.
    ASSERT_TRUE(splice_directory_base(buffer.data(), 8, base.data(), base.size()));
    EXPECT_EQ(text_of(buffer), u"C:\\windows\\ztuns.exe");

    buffer = path_buffer(u"CommonStartup|Programs\\a.lnk");
    // An empty base just removes the ID and its bar, leaving the rest as the whole path.
    ASSERT_TRUE(splice_directory_base(buffer.data(), 14, u"", 0));  // an unavailable shell folder
    EXPECT_EQ(text_of(buffer), u"Programs\\a.lnk");

    // With nothing after the bar, the result is the base alone.
    buffer = path_buffer(u"DriveC|");
    base = u"C:\\";
    ASSERT_TRUE(splice_directory_base(buffer.data(), 7, base.data(), base.size()));
    EXPECT_EQ(text_of(buffer), u"C:\\");
}

TEST(directory_id_table, splice_refuses_a_result_longer_than_259_units) {
    // Sized so that the limit falls among the four extras tried below.
    std::u16string rest(250, u'r');
    std::u16string base = u"C:\\base\\";  // 8 units: 258 fit, with one more 259 fit, 260 do not
    for (std::size_t extra : {0u, 1u, 2u, 3u}) {
        std::u16string text = u"Temp|" + rest + std::u16string(extra, u'x');
        std::u16string buffer = path_buffer(text);
        // 8 + 250 + extra: extras 0 and 1 fit (258 and 259 units, plus a terminator within the
        // 260-unit buffer), while 2 and 3 are refused.
        bool fits = base.size() + rest.size() + extra <= 259;
        EXPECT_EQ(splice_directory_base(buffer.data(), 5, base.data(), base.size()), fits) << extra;
        // On refusal the buffer's text must be exactly what it was before, prefix included.
        EXPECT_EQ(text_of(buffer), fits ? base + rest + std::u16string(extra, u'x') : text) << extra;
        // The splice works in place and never resizes the buffer.
        EXPECT_EQ(buffer.size(), path_buffer_units);
    }
    // A base that alone exceeds the limit.
    std::u16string buffer = path_buffer(u"Temp|");
    // Even with nothing after the bar, a 260-unit base is refused and the text stays "Temp|".
    std::u16string long_base(260, u'b');
    EXPECT_FALSE(splice_directory_base(buffer.data(), 5, long_base.data(), long_base.size()));
    EXPECT_EQ(text_of(buffer), u"Temp|");
}

}  // namespace
}  // namespace zentrel
