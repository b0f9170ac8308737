// The progress bar and summary of pack, test and extract: on a terminal, never on a pipe,
// never with --quiet; standard output stays what scripts read. And --version.
#include <gtest/gtest.h>

#include <random>

#include "tests/tools/cli/cli_runner.h"
#include "tests/tools/cli/terminal_runner.h"
#include "tools/cli/version.h"

namespace {

using namespace cli_test;

// Packs parcel.exe once for the suite. It holds 3 MiB of pseudo-random bytes plus one small text
// file, enough for the bars to show.
class progress : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new scratch_dir;
        write_text(*dir_ / "stub.exe", "MZ stub");
        write_text(*dir_ / "password.txt", "a passphrase long enough\n");
        fs::create_directories(*dir_ / "src/sub");
        // The fixed seed 7 makes the noise, and so the parcel, the same on every run.
        std::mt19937 random(7);
        // 3u << 20 is 3145728 bytes; with the 5 bytes of a.txt the total is 3145733. That shows as
        // "3.1 MB" below, so sizes are in decimal megabytes: in units of 2^20 it would read 3.0.
        std::string noise(3u << 20, '\0');
        for (char& c : noise) c = static_cast<char>(random());
        write_text(*dir_ / "src/noise.bin", noise);
        write_text(*dir_ / "src/sub/a.txt", "text\n");
        const run_result pack = run_zentrel(dir_->path(), "pack --stub stub.exe --password-file password.txt "
                                                          "-o parcel.exe src");
        ASSERT_EQ(pack.status, 0) << pack.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static scratch_dir* dir_;
};

scratch_dir* progress::dir_ = nullptr;

// True when `part` occurs anywhere in `text`.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The summary counts src/sub as the one directory, and noise.bin and a.txt as the two files.
TEST_F(progress, pack_shows_a_bar_and_a_summary_on_a_terminal) {
    const terminal_result result = run_on_terminal(
        dir_->path(), {"pack", "--stub", "stub.exe", "--password-file", "password.txt", "-o", "shown.exe", "src"});
    EXPECT_EQ(result.status, 0) << result.screen;
    EXPECT_TRUE(has(result.screen, "packing [")) << result.screen;
    EXPECT_TRUE(has(result.screen, "] 100%  3.1 MB of 3.1 MB")) << result.screen;
    EXPECT_TRUE(has(result.screen, "packed 2 files, 3.1 MB in ")) << result.screen;
    EXPECT_TRUE(has(result.screen, "wrote shown.exe: 1 directories, 2 files")) << result.screen;
}

// test shows two bars in turn, digest and objects, then its summary, all before the verdict.
TEST_F(progress, test_shows_a_bar_and_a_summary_on_a_terminal) {
    const terminal_result result =
        run_on_terminal(dir_->path(), {"test", "--password-file", "password.txt", "parcel.exe"});
    EXPECT_EQ(result.status, 0) << result.screen;
    EXPECT_TRUE(has(result.screen, "digest [")) << result.screen;
    EXPECT_TRUE(has(result.screen, "objects [")) << result.screen;
    EXPECT_TRUE(has(result.screen, "OK: checked 2 files, 3.1 MB in ")) << result.screen;
    // The verdict on standard output is the last line, as without a terminal.
    EXPECT_TRUE(result.screen.size() >= 4 && result.screen.compare(result.screen.size() - 4, 4, "OK\r\n") == 0)
        << result.screen;
}

TEST_F(progress, extract_shows_a_bar_and_a_summary_on_a_terminal) {
    const terminal_result result =
        run_on_terminal(dir_->path(), {"extract", "--password-file", "password.txt", "-C", "shown", "parcel.exe"});
    EXPECT_EQ(result.status, 0) << result.screen;
    EXPECT_TRUE(has(result.screen, "extracting [")) << result.screen;
    EXPECT_TRUE(has(result.screen, "extracted 2 files in ")) << result.screen;
    EXPECT_TRUE(has(result.screen, "extracted directories=1 files=2")) << result.screen;
}

// With --quiet the whole screen is the verdict alone. For pack, -q must hide both the bar and the
// summary.
TEST_F(progress, quiet_on_a_terminal_shows_only_the_output) {
    const terminal_result test =
        run_on_terminal(dir_->path(), {"test", "--quiet", "--password-file", "password.txt", "parcel.exe"});
    EXPECT_EQ(test.status, 0) << test.screen;
    EXPECT_EQ(test.screen, "OK\r\n");
    const terminal_result pack = run_on_terminal(
        dir_->path(), {"pack", "-q", "--stub", "stub.exe", "--password-file", "password.txt", "-o", "q.exe", "src"});
    EXPECT_EQ(pack.status, 0) << pack.screen;
    EXPECT_FALSE(has(pack.screen, "packing")) << pack.screen;
    EXPECT_FALSE(has(pack.screen, "packed ")) << pack.screen;
}

// Without a terminal, all three commands leave standard error empty, and test's standard output is
// just "OK\n" for scripts.
TEST_F(progress, nothing_on_a_pipe) {
    const run_result pack =
        run_zentrel(dir_->path(), "pack --stub stub.exe --password-file password.txt -o piped.exe src");
    EXPECT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(pack.err, "");
    const run_result test = run_zentrel(dir_->path(), "test --password-file password.txt parcel.exe");
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(test.out, "OK\n");
    EXPECT_EQ(test.err, "");
    const run_result extract = run_zentrel(dir_->path(), "extract --password-file password.txt -C piped parcel.exe");
    EXPECT_EQ(extract.status, 0) << extract.err;
    EXPECT_EQ(extract.err, "");
}

// The wrong password fails test with status 1 partway through, when a bar may already be on
// screen.
TEST_F(progress, a_failure_leaves_no_bar_in_front_of_its_message) {
    const terminal_result result =
        run_on_terminal(dir_->path(), {"test", "--password", "not the password", "parcel.exe"});
    EXPECT_EQ(result.status, 1) << result.screen;
    // The bar is erased ("\r" and clear to the end of the line) before the message.
    EXPECT_TRUE(has(result.screen, "\r\x1b[Kzentrel: ")) << result.screen;
}

TEST(version, is_the_project_version) {
    scratch_dir dir;
    const run_result result = run_zentrel(dir.path(), "--version");
    EXPECT_EQ(result.status, 0);
    // The version line is "zentrel ", the version text from version.h, and one line end, on
    // standard output only.
    EXPECT_EQ(result.out, std::string("zentrel ") + ZENTREL_VERSION_TEXT + "\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
