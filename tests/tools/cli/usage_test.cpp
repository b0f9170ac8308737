// The command line itself: --help texts, usage errors (exit status 2), manifest errors, and
// source trees pack refuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/tools/cli/cli_runner.h"

namespace {

using namespace cli_test;

// Each test gets a fresh scratch directory, since dir_ is a member. SetUp puts a stub and a
// one-file source tree in src into it.
class command_line : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(dir_ / "stub.exe", "MZ stub");
        fs::create_directories(dir_ / "src");
        write_text(dir_ / "src/a.txt", "a");
    }
    // Runs the built tool in this test's scratch directory.
    run_result run(const std::string& arguments) { return run_zentrel(dir_.path(), arguments); }

    scratch_dir dir_;
};

struct help_case {
    const char* arguments;
    std::vector<const char*> mentions;
};

// Every row must exit 0 with empty standard error, and standard output must contain each listed
// text. "pack -h" checks that the short form also prints help.
TEST_F(command_line, help_describes_each_command) {
    const help_case cases[] = {
        {"--help", {"pack", "keygen", "list", "test"}},
        {"pack --help",
         {"--stub", "--password", "--key-file", "--key-record", "--mode", "--title", "--comment", "--manifest",
          "--no-summary", "--case-insensitive", "--second-summary", "--check-privileges", "--ask-target", "--flags",
          "--block-length", "--start-offset", "--deterministic", "--key-id", "-o,--output", "SOURCE_DIR",
          "file-replace SOURCE TARGET", "shortcut LINK TARGET ARGUMENTS DESCRIPTION ICON", "comment FILE",
          "colour-background FIRST SECOND GRADIENT", "bitmap-background tile|centre FILE",
          "metafile LEFT TOP RIGHT BOTTOM FILE", "splash FILE", "uninstall NAME PROGRAM", "0x20 (archive)"}},
        {"keygen --help", {"-o,--output", "--records", "--force"}},
        {"list --help", {"--password", "--key-file", "PARCEL", "(<id>)"}},
        {"test --help", {"--password", "--key-file", "PARCEL", "OK"}},
        {"pack -h", {"--stub"}},
    };
    for (const help_case& c : cases) {
        const run_result result = run(c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments;
        EXPECT_EQ(result.err, "") << c.arguments;
        for (const char* mention : c.mentions) {
            EXPECT_NE(result.out.find(mention), std::string::npos) << c.arguments << " lacks " << mention;
        }
    }
}

// `says` is matched anywhere in standard error. An empty string matches any message, so such rows
// check only the status and the "zentrel: " prefix.
struct usage_case {
    const char* arguments;
    const char* says;  // part of the error line
};

TEST_F(command_line, usage_errors_exit_with_status_2) {
    // Notable rows: a blank-only password is refused with the same numbered message as an empty
    // one, and both 0 and 65537 are refused for --records. --key-record without --key-file is
    // refused even when a password is given.
    const usage_case cases[] = {
        {"", "subcommand"},
        {"unpack", ""},
        {"list", "PARCEL"},
        {"list parcel.exe", "give --password or --key-file"},
        {"test --password a --key-file k.kf parcel.exe", "excludes"},
        {"list --password a one.exe two.exe", ""},
        {"test --password '  ' parcel.exe", "Password must include at least one non-space character. (18130)"},
        {"keygen", "--output"},
        {"keygen -o k.kf --records 0", "--records"},
        {"keygen -o k.kf --records 65537", "--records"},
        {"pack --stub stub.exe --password a src", "--output"},
        {"pack --stub stub.exe -o out.exe src", "give --password or --key-file"},
        {"pack --stub stub.exe --password a -o out.exe", "nothing to pack"},
        {"pack --stub stub.exe --password a --mode xts -o out.exe src", "--mode"},
        {"pack --stub stub.exe --password a --start-offset 34 -o out.exe src", "--start-offset"},
        {"pack --stub stub.exe --password a --level 10 -o out.exe src", "--level"},
        {"pack --stub stub.exe --password a --flags 0xZZ -o out.exe src", "--flags"},
        {"pack --stub stub.exe --password a --flags 123456789 -o out.exe src", "--flags"},
        {"pack --stub stub.exe --password a --key-id 1234 -o out.exe src", "--key-id"},
        {"pack --stub stub.exe --key-file k.kf --key-record 0 -o out.exe src", "--key-record"},
        {"pack --stub stub.exe --password a --key-record 2 -o out.exe src", "--key-record requires --key-file"},
        {"pack --stub stub.exe --password '' -o out.exe src", "(18130)"},
        {"pack --stub stub.exe --password a --bogus -o out.exe src", "--bogus"},
    };
    // No usage error may leave out.exe or k.kf behind.
    for (const usage_case& c : cases) {
        const run_result result = run(c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments << ": " << result.err;
        // rfind(prefix, 0) returns 0 only when standard error starts with the prefix, so the
        // message must begin with "zentrel: ".
        EXPECT_EQ(result.err.rfind("zentrel: ", 0), 0u) << c.arguments << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << c.arguments;
        EXPECT_FALSE(fs::exists(dir_ / "k.kf")) << c.arguments;
    }
}

// With two records, --key-record 2 packs and 3 is refused, naming how many records the file holds.
// Together with 0 being refused above, records count from 1 up to that number.
TEST_F(command_line, a_key_record_beyond_the_key_file_is_a_usage_error) {
    ASSERT_EQ(run("keygen -o k.kf --records 2").status, 0);
    EXPECT_EQ(run("pack --stub stub.exe --key-file k.kf --key-record 2 -o out.exe src").status, 0);
    const run_result result = run("pack --stub stub.exe --key-file k.kf --key-record 3 -o out3.exe src");
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("holds 2 record"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out3.exe"));
}

struct manifest_case {
    const char* line;
    const char* says;
    int line_number = 3;  // of the bad line, after a comment line and a blank line
};

TEST_F(command_line, manifest_errors_name_the_line) {
    write_text(dir_ / "x.bin", "x");
    const manifest_case cases[] = {
        {"unpack x.bin", "unknown directive \"unpack\""},
        {"file x.bin", "file takes 2 or 3 arguments, not 1"},
        {"file x.bin User|x 0x20 extra", "file takes 2 or 3 arguments, not 4"},
        {"file x.bin User|x 0xZZ", "attributes must be a 32-bit hexadecimal number"},
        {"file x.bin User|x 0x100000000", "attributes must be a 32-bit hexadecimal number"},
        {"file x.bin \"\"", "a parcel path is empty"},
        {"directory", "directory takes 1 or 2 arguments, not 0"},
        {"shortcut Desktop|a b c d", "shortcut takes 5 arguments, not 4"},
        {"shortcut \"\" b c d e", "a shortcut needs a link path"},
        {"colour-background red #000000 solid", "a colour is #RRGGBB or 0x00BBGGRR"},
        {"colour-background #12345 #000000 solid", "a colour is #RRGGBB or 0x00BBGGRR"},
        {"colour-background #123456 #000000 diagonal", "the gradient is solid, horizontal or vertical"},
        {"bitmap-background stretch x.bin", "tile or centre"},
        {"metafile 0 0 10 ten x.bin", "a coordinate must be a 32-bit decimal number"},
        {"metafile 0 0 2147483648 10 x.bin", "a coordinate must be a 32-bit decimal number"},
        {"splash \"x.bin", "a quote is not closed"},
        {"uninstall \"\" x.bin", "the uninstall record needs a name"},
        {"uninstall ..\\evil x.bin", "a character Windows does not allow"},
        {"file x.bin User|..\\up.txt", "a \"..\" step"},
        {"file x.bin User|C:\\x.txt", "a character Windows does not allow"},
        {"directory User|CON", "a device"},
        {"shortcut Desktop|dots. t a d i", "ending with a dot"},
        {"file x.bin User|\xff", "not valid UTF-8"},
        {"uninstall one x.bin\nuninstall two x.bin", "at most one uninstall record", 4},
    };
    for (const manifest_case& c : cases) {
        // Each case rewrites manifest.txt from scratch, so only that case's line is wrong.
        write_text(dir_ / "manifest.txt", std::string("# header comment\n\n") + c.line + "\n");
        const run_result result = run("pack --stub stub.exe --password a --manifest manifest.txt -o out.exe src");
        EXPECT_EQ(result.status, 2) << c.line << ": " << result.err;
        // For the default case this is "zentrel: manifest.txt:3: ", and standard error must start
        // with it.
        const std::string prefix = "zentrel: manifest.txt:" + std::to_string(c.line_number) + ": ";
        EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << c.line << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.line << ": " << result.err;
    }
    // The same directives, well formed, pack.
    write_text(dir_ / "manifest.txt",
               "metafile -2147483648 0 2147483647 10 x.bin\n"
               "colour-background 0x00FFFFFF #abcdef solid\n"
               "bitmap-background center x.bin\n"
               "file \"x.bin\" \"User|with blanks\" 20\n"
               "shortcut Desktop|x \"\" \"\" \"say \"\"hi\"\"\" \"\"\n");
    // No SOURCE_DIR is given, so the manifest alone supplies what is packed. It uses the extreme
    // 32-bit coordinates, "center" as a spelling of the bitmap mode, and quoted words.
    const run_result good = run("pack --stub stub.exe --password a --manifest manifest.txt -o out.exe");
    EXPECT_EQ(good.status, 0) << good.err;
    const run_result list = run("list --password a out.exe");
    EXPECT_NE(list.out.find("rectangle=-2147483648,0,2147483647,10"), std::string::npos) << list.out;
    // #abcdef is stored as 0x00EFCDAB: its three bytes are reversed into the 0x00BBGGRR order that
    // the error message names.
    EXPECT_NE(list.out.find("first=0x00FFFFFF second=0x00EFCDAB"), std::string::npos) << list.out;
    // The attribute written as 20 reads back as 0x00000020, so manifest attributes are hexadecimal
    // even without 0x.
    EXPECT_NE(list.out.find("attributes=0x00000020 size=1"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("path=User|with blanks\n"), std::string::npos) << list.out;
    // Inside a quoted word, a doubled quote stands for one quote, so "say ""hi""" becomes say
    // "hi".
    EXPECT_NE(list.out.find("description=say \"hi\"\n"), std::string::npos) << list.out;
}

// Unreadable inputs and an unwritable output are failures with status 1, not usage errors. Neither
// out.exe nor out.exe.partial may remain.
TEST_F(command_line, files_that_cannot_be_read_fail_without_leaving_a_parcel) {
    const usage_case cases[] = {
        {"pack --stub missing.exe --password a -o out.exe src", "missing.exe"},
        {"pack --stub stub.exe --password a -o out.exe missing-dir", "missing-dir"},
        {"pack --stub stub.exe --password a --manifest missing.txt -o out.exe src", "missing.txt"},
        {"pack --stub stub.exe --password a --comment missing.txt -o out.exe src", "missing.txt"},
        {"pack --stub stub.exe --key-file missing.kf -o out.exe src", "missing.kf"},
        {"pack --stub stub.exe --password a --manifest m-missing-file.txt -o out.exe src", "nothing.bin"},
        {"pack --stub stub.exe --password a --comment stub-latin1.txt -o out.exe src", "not valid UTF-8"},
        {"pack --stub stub.exe --password a -o no-such-dir/out.exe src", "no-such-dir"},
    };
    // The manifest names nothing.bin, which does not exist, so the error must name that file. The
    // comment file holds byte 0xE9 alone, which is not valid UTF-8.
    write_text(dir_ / "m-missing-file.txt", "file nothing.bin User|nothing.bin\n");
    write_text(dir_ / "stub-latin1.txt", "caf\xe9\n");
    for (const usage_case& c : cases) {
        const run_result result = run(c.arguments);
        EXPECT_EQ(result.status, 1) << c.arguments << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.arguments << ": " << result.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << c.arguments;
        EXPECT_FALSE(fs::exists(dir_ / "out.exe.partial")) << c.arguments;
    }
}

struct refusal_case {
    const char* what;
    std::function<void(const fs::path& src)> make;
    const char* says;
};

// Device names are matched with an extension too, as "nul.txt" shows. "..." is refused as a name
// ending with a dot. The link "up" points to "..", which is the tree above it, so it is reported
// as a loop.
TEST_F(command_line, source_trees_with_what_windows_cannot_hold_are_refused) {
    const refusal_case cases[] = {
        {"a backslash in a name", [](const fs::path& src) { write_text(src / "a\\b.txt", "x"); },
         "a character Windows does not allow"},
        {"a colon in a name", [](const fs::path& src) { write_text(src / "c:d", "x"); },
         "a character Windows does not allow"},
        {"a control character in a name", [](const fs::path& src) { write_text(src / "tab\there", "x"); },
         "a character Windows does not allow"},
        {"a pattern character in a name", [](const fs::path& src) { write_text(src / "any*", "x"); },
         "a character Windows does not allow"},
        {"a question mark in a name", [](const fs::path& src) { fs::create_directory(src / "why?"); },
         "a character Windows does not allow"},
        {"angle brackets, a bar and a quote in a name",
         [](const fs::path& src) { write_text(src / "<a|b\">", "x"); }, "a character Windows does not allow"},
        {"a device name in capitals", [](const fs::path& src) { write_text(src / "COM1", "x"); }, "a device"},
        {"a name that is not UTF-8", [](const fs::path& src) { write_text(src / "caf\xe9", "x"); },
         "not valid UTF-8"},
        {"a name ending with a dot", [](const fs::path& src) { write_text(src / "notes.", "x"); },
         "ending with a dot"},
        {"a name ending with a blank", [](const fs::path& src) { fs::create_directory(src / "dir "); },
         "ending with a dot or a blank"},
        {"a device name", [](const fs::path& src) { write_text(src / "nul.txt", "x"); }, "a device"},
        {"a directory named ..", [](const fs::path& src) { write_text(src / "...", "x"); }, "ending with a dot"},
        {"a pipe", [](const fs::path& src) { ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0); },
         "not a plain file or directory"},
        {"a link to the directory that holds it",
         [](const fs::path& src) { fs::create_directory_symlink("..", src / "up"); }, "(a loop)"},
        {"a broken link", [](const fs::path& src) { fs::create_symlink("nowhere", src / "broken"); },
         "a broken symbolic link"},
    };
    // tree is removed and rebuilt for each row, so only that row's bad entry is present, inside
    // tree/sub.
    for (const refusal_case& c : cases) {
        const fs::path src = dir_ / "tree";
        fs::remove_all(src);
        fs::create_directories(src / "sub");
        c.make(src / "sub");
        const run_result result = run("pack --stub stub.exe --password a -o out.exe tree");
        EXPECT_EQ(result.status, 1) << c.what;
        // The error must name the offending entry by its path, starting "cannot pack tree/sub/",
        // together with the row's reason.
        EXPECT_NE(result.err.find("cannot pack tree/sub/"), std::string::npos) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << c.what << ": " << result.err;
        EXPECT_FALSE(fs::exists(dir_ / "out.exe")) << c.what;
    }
}

}  // namespace

namespace {

// Without --stub, pack takes the extractor beside the program, else the installed data folder
// relative to it, and names both places when there is none.
TEST_F(command_line, pack_finds_its_extractor_relative_to_the_program) {
    // Copies the built tool into install/bin. The two places it searches, install/bin and
    // install/share/zentrel, then both lie in the scratch directory.
    fs::create_directories(dir_ / "install/bin");
    fs::create_directories(dir_ / "install/share/zentrel");
    const fs::path program = dir_ / "install/bin/zentrel";
    fs::copy_file(ZENTREL_CLI, program);
    const std::string pack = "pack --password pw -o parcel.exe src";
    // A parcel starts with the stub's bytes, and both stub texts are 12 characters long. The first
    // 12 characters therefore tell which stub was taken.
    const auto stub_of_parcel = [&](std::size_t length) {
        const std::string parcel = read_text(dir_ / "parcel.exe");
        return parcel.substr(0, length);
    };

    // With neither stub present, the status is 2. The message names both searched paths and
    // --stub, and no parcel is written.
    run_result none = run_program(dir_.path(), program.string(), pack);
    EXPECT_EQ(none.status, 2) << none.err;
    EXPECT_NE(none.err.find((dir_ / "install/bin/zentrel-sfx.exe").string()), std::string::npos) << none.err;
    EXPECT_NE(none.err.find((dir_ / "install/share/zentrel/zentrel-sfx.exe").string()), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("--stub"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(dir_ / "parcel.exe"));

    // Only the installed stub exists, so pack takes it.
    write_text(dir_ / "install/share/zentrel/zentrel-sfx.exe", "MZ installed");
    ASSERT_EQ(run_program(dir_.path(), program.string(), pack).status, 0);
    EXPECT_EQ(stub_of_parcel(12), "MZ installed");

    // With both stubs present, the one beside the program wins.
    write_text(dir_ / "install/bin/zentrel-sfx.exe", "MZ beside it");
    ASSERT_EQ(run_program(dir_.path(), program.string(), pack).status, 0);
    EXPECT_EQ(stub_of_parcel(12), "MZ beside it");
}

}  // namespace
