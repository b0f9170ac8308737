// The path functions the extractor shares, on the real file system under a scratch folder:
// parent chains (the extraction rules' over the Win32 file system), existence tests, the
// path splitter and the trailing backslash.
#include "win32/platform/path_functions.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

#include "core/base/errors.h"
#include "core/extract/target_paths.h"
#include "win32/platform/wide_string.h"
#include "win32/platform/win32_file_system.h"
#include "tests/win32/scratch_folder.h"

namespace zentrel {
namespace {

using testing_support::is_host_directory;
using testing_support::scratch_folder;
using testing_support::write_host_file;

// Counts the callback's calls. SetUp resets it to zero because the counter is global.
std::uint32_t directories_created = 0;

// The cast relies on wchar_t and char16_t both being 16-bit UTF-16 units on Windows. The callback
// runs once for each directory actually made.
void create_parent_directories(const wchar_t* path) {
    win32_file_system files;
    zentrel::create_parent_directories(files, reinterpret_cast<const char16_t*>(path),
                                       [](const std::u16string&) { ++directories_created; });
}

class path_functions_test : public testing::Test {
protected:
    void SetUp() override { directories_created = 0; }
    scratch_folder folder;
};

// For "a\\b\\c.txt" the chain is built top-down, a and then a\\b, giving a count of 2. Existing
// levels are skipped without counting, and the final component is treated as a file.
TEST_F(path_functions_test, parent_chain_is_made_top_down_and_counted) {
    std::wstring file = folder / L"a\\b\\c.txt";
    create_parent_directories(file.c_str());
    EXPECT_TRUE(is_host_directory(folder / L"a"));
    EXPECT_TRUE(is_host_directory(folder / L"a\\b"));
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);  // the last component is not made
    EXPECT_EQ(directories_created, 2u);

    // Again: everything exists, nothing is made or counted.
    create_parent_directories(file.c_str());
    EXPECT_EQ(directories_created, 2u);

    // One more level under the existing chain.
    create_parent_directories((folder / L"a\\b\\d\\e.txt").c_str());
    EXPECT_TRUE(is_host_directory(folder / L"a\\b\\d"));
    EXPECT_EQ(directories_created, 3u);
}

// The empty component after the trailing backslash is taken as the file, so y is made as a parent.
TEST_F(path_functions_test, a_trailing_backslash_makes_the_directory_it_names) {
    create_parent_directories((folder / L"x\\y\\").c_str());
    EXPECT_TRUE(is_host_directory(folder / L"x\\y"));
    EXPECT_EQ(directories_created, 2u);
}

// A drive root, a rooted name, a bare name and an empty path have no parent to make, so the count
// stays 0.
TEST_F(path_functions_test, a_file_in_a_root_makes_nothing) {
    create_parent_directories(L"C:\\c.txt");
    create_parent_directories(L"\\c.txt");
    create_parent_directories(L"c.txt");
    create_parent_directories(L"");
    EXPECT_EQ(directories_created, 0u);
}

// The count of 0 shows that the failure comes before any directory is made. The code is only
// checked to be positive because its value is the system's.
TEST_F(path_functions_test, a_file_in_the_way_of_a_parent_fails_with_the_system_code) {
    write_host_file(folder / L"blocker", "x");
    // "blocker" is a file, so nothing can be found or made under it (the code is the
    // system's: Wine answers the search with ERROR_INVALID_NAME).
    try {
        create_parent_directories((folder / L"blocker\\sub\\f.txt").c_str());
        FAIL() << "no error";
    } catch (const sys_error& error) {
        EXPECT_GT(error.code, 0);
    }
    EXPECT_EQ(directories_created, 0u);
}

// A missing file and a missing parent directory give different system errors, and both yield false
// rather than an exception.
TEST_F(path_functions_test, path_exists_finds_files_and_directories) {
    write_host_file(folder / L"file.txt", "content");
    CreateDirectoryW((folder / L"dir").c_str(), nullptr);
    EXPECT_TRUE(path_exists((folder / L"file.txt").c_str()));
    EXPECT_TRUE(path_exists((folder / L"dir").c_str()));
    EXPECT_FALSE(path_exists((folder / L"missing.txt").c_str()));         // file not found
    EXPECT_FALSE(path_exists((folder / L"missing\\deeper.txt").c_str())); // path not found
}

// A wildcard name throws ERROR_INVALID_NAME rather than being matched against file.txt.
TEST_F(path_functions_test, wildcards_are_refused_rather_than_matched) {
    write_host_file(folder / L"file.txt", "content");
    for (const wchar_t* name : {L"*.txt", L"fil?.txt"}) {
        try {
            path_exists((folder / name).c_str());
            ADD_FAILURE() << "no error";
        } catch (const sys_error& error) {
            EXPECT_EQ(error.code, ERROR_INVALID_NAME);
        }
    }
    EXPECT_THROW(directory_exists((folder / L"*").c_str()), sys_error);
}

TEST_F(path_functions_test, directory_exists_only_for_directories) {
    write_host_file(folder / L"file.txt", "content");
    CreateDirectoryW((folder / L"dir").c_str(), nullptr);
    EXPECT_TRUE(directory_exists((folder / L"dir").c_str()));
    // One trailing backslash is removed before the test, so "dir\\" still counts as a directory.
    EXPECT_TRUE(directory_exists((folder / L"dir\\").c_str()));  // one trailing backslash removed
    EXPECT_FALSE(directory_exists((folder / L"file.txt").c_str()));
    EXPECT_FALSE(directory_exists((folder / L"missing").c_str()));
    EXPECT_FALSE(directory_exists((folder / L"missing\\").c_str()));
}

struct split_case {
    const wchar_t* path;
    const wchar_t* drive;
    const wchar_t* directory;
    const wchar_t* name;
    const wchar_t* extension;
};

// The extension runs from the last dot of the final component. Only the form "X:" counts as a
// drive. Forward slashes also separate components. A UNC server and share stay in the directory. A
// name that starts with a dot has an empty name part.
TEST(split_path, splits_like_the_runtime_path_splitter) {
    const split_case cases[] = {
        {L"C:\\dir\\sub\\name.ext", L"C:", L"\\dir\\sub\\", L"name", L".ext"},
        {L"name", L"", L"", L"name", L""},
        {L"a.b.c", L"", L"", L"a.b", L".c"},
        {L"dir.x\\file", L"", L"dir.x\\", L"file", L""},     // a dot in the directory is not an extension
        {L".profile", L"", L"", L"", L".profile"},
        {L"C:file.txt", L"C:", L"", L"file", L".txt"},
        {L"C:\\", L"C:", L"\\", L"", L""},
        {L"C:/a/b.c", L"C:", L"/a/", L"b", L".c"},
        {L"\\\\server\\share\\f.txt", L"", L"\\\\server\\share\\", L"f", L".txt"},
        {L"D:\\target\\", L"D:", L"\\target\\", L"", L""},
        {L"", L"", L"", L"", L""},
    };
    for (const split_case& c : cases) {
        wide_string drive, directory, name, extension;
        split_path(c.path, &drive, &directory, &name, &extension);
        EXPECT_STREQ(drive.c_str(), c.drive) << c.path;
        EXPECT_STREQ(directory.c_str(), c.directory) << c.path;
        EXPECT_STREQ(name.c_str(), c.name) << c.path;
        EXPECT_STREQ(extension.c_str(), c.extension) << c.path;
    }
    wide_string name;
    // Null pointers skip the parts that are not wanted.
    split_path(L"C:\\only\\the.name", nullptr, nullptr, &name, nullptr);  // parts not wanted may be null
    EXPECT_STREQ(name.c_str(), L"the");
}

struct backslash_case {
    const char* path;
    std::size_t buffer_size;
    bool add;
    const char* expected;
    bool expected_result;
};

// buffer_size counts the terminator. "C:\\a" has 4 characters, so adding a backslash needs 6
// slots: a size of 6 succeeds, and a size of 5 returns false and leaves the text as it was. An
// empty path is left alone and reports true.
TEST(set_trailing_backslash, adds_or_removes_one_backslash_within_the_buffer) {
    const backslash_case cases[] = {
        {"", 260, true, "", true},  // empty: left alone
        {"", 260, false, "", true},
        {"C:\\a", 260, true, "C:\\a\\", true},
        {"C:\\a\\", 260, true, "C:\\a\\", true},
        {"C:\\a\\", 260, false, "C:\\a", true},
        {"C:\\a", 260, false, "C:\\a", true},
        {"C:\\a\\\\", 260, false, "C:\\a\\", true},  // only one is removed
        {"C:\\a", 6, true, "C:\\a\\", true},         // 5 characters and the terminator
        {"C:\\a", 5, true, "C:\\a", false},          // would not fit: unchanged
        {"\\", 260, false, "", true},
    };
    for (const backslash_case& c : cases) {
        // The 300-unit arrays are larger than any buffer_size in the table, so only buffer_size
        // limits the result.
        char ansi[300] = {};
        std::strcpy(ansi, c.path);
        EXPECT_EQ(set_trailing_backslash(ansi, c.buffer_size, c.add), c.expected_result) << c.path;
        EXPECT_STREQ(ansi, c.expected) << c.path;

        // The same row goes through the wide overload. Its strings are ASCII, so the CP_ACP
        // conversion is exact.
        wchar_t wide[300] = {};
        MultiByteToWideChar(CP_ACP, 0, c.path, -1, wide, 300);
        wchar_t expected[300] = {};
        MultiByteToWideChar(CP_ACP, 0, c.expected, -1, expected, 300);
        EXPECT_EQ(set_trailing_backslash(wide, c.buffer_size, c.add), c.expected_result) << c.path;
        EXPECT_STREQ(wide, expected) << c.path;
    }
}

}  // namespace
}  // namespace zentrel
