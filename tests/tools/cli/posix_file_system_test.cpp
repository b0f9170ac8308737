// The POSIX file system of `zentrel extract` behaves as the extraction rules expect (the
// shared conformance steps, on a temporary directory) and never reaches outside its root:
// drives and leading separators stay below it, "." and ".." are refused, and a symbolic link
// below the root is never followed.
#include "tools/cli/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/core/extract/file_system_conformance.h"
#include "tests/tools/cli/cli_runner.h"

namespace zentrel::cli {
namespace {

using cli_test::read_text;
using cli_test::scratch_dir;
using testing_support::code_of;
using testing_support::write_whole;
namespace fs = std::filesystem;

// The codes code_of reports for the two refusals this file checks: a path that reaches through a
// symbolic link, and a path name that is refused.
constexpr std::int32_t access_denied = 5, invalid_name = 123;

// Maps a parcel path to the host path below the scratch directory, turning each backslash into a
// slash. Each UTF-16 unit is narrowed to one char, so it serves ASCII paths only; for example,
// u"root\\a.txt" becomes "<scratch>/root/a.txt".
std::string host_of(const scratch_dir& root, const std::u16string& path) {
    std::string host = root.path().string() + "/";
    for (char16_t c : path) host += c == u'\\' ? '/' : static_cast<char>(c);
    return host;
}

// Runs the shared conformance steps in the "root" subdirectory. The two lambdas let those steps
// read a file's text and its attributes straight from the host.
TEST(posix_file_system, behaves_like_the_system_with_case_and_root_differences) {
    scratch_dir root;
    fs::create_directory(root / "root");
    posix_file_system files(root.path().string());
    // read_only_blocks_writing is false when running with effective user 0, whose writes a missing
    // write bit does not stop. names_ignore_case is false because host names keep their case.
    testing_support::check_file_system_conformance(
        files, u"root", [&](const std::u16string& path) { return read_text(host_of(root, path)); },
        [&](const std::u16string& path) -> std::uint32_t {
            // A path that cannot be stat'ed gives 0. Any write bit in the mode gives 0x20, and
            // none gives 0x01.
            struct stat status;
            if (::stat(host_of(root, path).c_str(), &status) != 0) return 0;
            return (status.st_mode & 0222) != 0 ? 0x20 : 0x01;
        },
        /*read_only_blocks_writing=*/::geteuid() != 0, /*names_ignore_case=*/false);
}

TEST(posix_file_system, maps_every_path_below_the_root) {
    scratch_dir root;
    posix_file_system files(root.path().string());
    // Each row writes through the parcel path and reads the text back from the host path where it
    // should land.
    struct case_row {
        const char16_t* path;
        const char* host;  // below the root
    } rows[] = {
        {u"plain.txt", "plain.txt"},
        {u"\\rooted.txt", "rooted.txt"},
        {u"c:\\drive.txt", "C/drive.txt"},
        {u"D:relative.txt", "D/relative.txt"},
        {u"a//b\\\\c.txt", "a/b/c.txt"},
    };
    // The target directories are made beforehand so that each row only has to create its file. The
    // rows drop a leading backslash, turn a drive letter into an upper-case directory (c: becomes
    // C), and collapse doubled separators of either kind.
    fs::create_directories(root / "a" / "b");
    fs::create_directory(root / "C");
    fs::create_directory(root / "D");
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.host);
        write_whole(files, row.path, create_mode::create_new, "x");
        EXPECT_EQ(read_text(root / row.host), "x");
    }
    // Every "." or ".." step is refused with invalid_name, including "a\\.\\x", which would stay
    // inside the root.
    for (const char16_t* refused : {u"..\\out.txt", u"a\\..\\..\\out.txt", u".\\x", u"a\\.\\x"}) {
        EXPECT_EQ(code_of([&] { write_whole(files, refused, create_mode::create_always, "x"); }), invalid_name);
    }
    // The first refused path would have climbed to beside the scratch directory, so nothing may
    // appear there.
    EXPECT_FALSE(fs::exists(root.path().parent_path() / "out.txt"));
    EXPECT_EQ(files.find(u""), entry_kind::directory) << "the empty path is the root";
}

TEST(posix_file_system, never_follows_a_symbolic_link_below_the_root) {
    scratch_dir root;
    scratch_dir outside;
    fs::create_directory(root / "in");
    // away points to a directory outside the root, and link.txt to a file there. The checks at the
    // end prove that outside is left unchanged.
    fs::create_directory_symlink(outside.path(), root / "in" / "away");
    cli_test::write_text(outside / "victim.txt", "victim");
    fs::create_symlink(outside / "victim.txt", root / "in" / "link.txt");
    posix_file_system files(root.path().string());

    // Through a link to a directory: nothing is made, opened, changed or removed.
    EXPECT_EQ(code_of([&] { files.find(u"in\\away\\victim.txt"); }), access_denied);
    EXPECT_EQ(code_of([&] { write_whole(files, u"in\\away\\new.txt", create_mode::create_new, "x"); }),
              access_denied);
    EXPECT_EQ(code_of([&] { files.create_directory(u"in\\away\\dir"); }), access_denied);
    EXPECT_EQ(code_of([&] { files.set_attributes(u"in\\away\\victim.txt", 0x01); }), access_denied);
    EXPECT_EQ(code_of([&] { files.remove(u"in\\away\\victim.txt"); }), access_denied);
    // A link as the last component: seen as an entry, never opened through.
    EXPECT_EQ(files.find(u"in\\link.txt"), entry_kind::file);
    // Writing or setting attributes through a link as the last component must fail; only a nonzero
    // code is required, not a particular one.
    EXPECT_NE(code_of([&] { write_whole(files, u"in\\link.txt", create_mode::create_always, "x"); }), 0);
    EXPECT_NE(code_of([&] { files.set_attributes(u"in\\link.txt", 0x01); }), 0);
    // Renaming over it replaces the link itself.
    write_whole(files, u"in\\new.txt", create_mode::create_new, "new");
    files.rename(u"in\\new.txt", u"in\\link.txt");
    EXPECT_FALSE(fs::is_symlink(root / "in" / "link.txt"));
    EXPECT_EQ(read_text(root / "in" / "link.txt"), "new");

    // The file behind the links keeps its text and its owner write permission, so
    // set_attributes(0x01) through either link changed nothing.
    EXPECT_EQ(read_text(outside / "victim.txt"), "victim");
    EXPECT_EQ(fs::status(outside / "victim.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_FALSE(fs::exists(outside / "dir"));
}

TEST(posix_file_system, sets_the_stored_times_and_leaves_an_unstored_one) {
    scratch_dir root;
    posix_file_system files(root.path().string());
    // 2001-09-09T01:46:40.5Z as a file time: 1000000000.5 s after 1970.
    const std::uint64_t written = 116444736000000000ull + 10000000000000000ull + 5000000ull;
    {
        auto file = files.open_for_writing(u"t.txt", create_mode::create_new, true);
        // Only the third time is given; the zeros are not stored. The modification time takes the
        // given value, while the access time is left as the system set it.
        file->set_times(file_times{0, 0, written});
        file->close();
    }
    struct stat status;
    ASSERT_EQ(::stat((root / "t.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(status.st_mtim.tv_nsec, 500000000);
    // The access time stays near the file's creation, so it is later than the old modification
    // time that was written.
    EXPECT_GT(status.st_atim.tv_sec, 1000000000) << "no access time stored: the system's stays";
}

}  // namespace
}  // namespace zentrel::cli
