// The ways of giving a password (option, file, descriptor, environment, prompt), their
// precedence and their errors, and the prompt on a terminal: nothing typed is shown, pack
// asks twice, and the terminal echoes again afterwards, after an interrupt too.
#include <gtest/gtest.h>

#include "tests/tools/cli/cli_runner.h"
#include "tests/tools/cli/terminal_runner.h"

namespace {

using namespace cli_test;

// The password that parcel.exe is packed with. right.txt, right-crlf.txt and right-no-end.txt each
// hold it as their first line. It contains blanks, so every command line passes it through quote.
const char* const right_password = "correct horse battery";

// The fixture shares one scratch directory across all its tests. parcel.exe and keyed.exe are
// packed once, and each test then only reads them or writes outputs under its own names.
class password_sources : public ::testing::Test {
protected:
    // Runs once for the suite. It writes the files the source cases read, then packs parcel.exe
    // with the password and keyed.exe with a freshly made key file. A failing ASSERT here returns
    // from this function at once, so the later packs are not attempted.
    static void SetUpTestSuite() {
        dir_ = new scratch_dir;
        write_text(*dir_ / "stub.exe", "MZ stub");
        fs::create_directories(*dir_ / "src");
        write_text(*dir_ / "src/a.txt", "some text\n");
        // The second line must never be taken as part of the password. The descriptor test reads
        // it back from the pipe to prove it was left unread.
        write_text(*dir_ / "right.txt", std::string(right_password) + "\nnot part of it\n");
        write_text(*dir_ / "right-crlf.txt", std::string(right_password) + "\r\n");
        write_text(*dir_ / "right-no-end.txt", right_password);
        write_text(*dir_ / "wrong.txt", "a wrong password\n");
        write_text(*dir_ / "empty.txt", "");
        // The first line is empty, so the password on the next line must not be picked up; the
        // case expects "is empty".
        write_text(*dir_ / "empty-line.txt", "\n" + std::string(right_password) + "\n");
        // 5000 characters followed by a line end. This reaches the length limit with a line end
        // present, while /dev/zero reaches it with no line end at all.
        write_text(*dir_ / "too-long.txt", std::string(5000, 'x') + "\n");
        const run_result pack = run_zentrel(dir_->path(), "pack --stub stub.exe --password " +
                                                              quote(right_password) + " -o parcel.exe src");
        ASSERT_EQ(pack.status, 0) << pack.err;
        const run_result keygen = run_zentrel(dir_->path(), "keygen -o team.kf");
        ASSERT_EQ(keygen.status, 0) << keygen.err;
        const run_result keyed = run_zentrel(dir_->path(), "pack --stub stub.exe --key-file team.kf -o keyed.exe src");
        ASSERT_EQ(keyed.status, 0) << keyed.err;
    }
    // dir_ was allocated with new in SetUpTestSuite, so it is deleted here and reset to null.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // zentrel ARGUMENTS with `environment` ("NAME=value ..." words, may be empty) set.
    static run_result run(const std::string& environment, const std::string& arguments) {
        // Going through /usr/bin/env with -u first removes any ZENTREL_PASSWORD inherited from the
        // test's own environment. The words in `environment` are applied after that, so a case has
        // the variable only when it names it.
        return run_program(dir_->path(), "/usr/bin/env",
                           "-u ZENTREL_PASSWORD " + environment + " " + quote(ZENTREL_CLI) + " " + arguments);
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static scratch_dir* dir_;
};

scratch_dir* password_sources::dir_ = nullptr;

// Ready-made environment words. right_env quotes the password because it holds blanks; wrong_env
// names a password that opens nothing.
const std::string right_env = "ZENTREL_PASSWORD=" + quote(right_password);
const std::string wrong_env = "ZENTREL_PASSWORD='a wrong password'";

// One row of the table below. `status` is the expected exit status: the rows use 0 for success, 1
// for a wrong password and 2 for a bad or missing source.
struct source_case {
    const char* what;
    std::string environment;
    std::string arguments;
    int status;
    const char* says;  // part of standard error; "" for none expected
};

// Precedence as the rows pin it down: the option beats the file and the environment, and the file
// or descriptor beats the environment. File with descriptor, or file with key file, is refused.
// Without a terminal and with no source given, the tool names the other ways instead of prompting.
TEST_F(password_sources, each_way_and_their_precedence) {
    const std::string right = "--password " + quote(right_password);
    // Rows run in order in the shared directory. Only the last row writes a file, again.exe, which
    // the check after the loop opens with the option.
    const source_case cases[] = {
        {"option", "", "test " + right + " parcel.exe", 0, ""},
        {"file, first line only", "", "test --password-file right.txt parcel.exe", 0, ""},
        {"file with CR LF", "", "test --password-file right-crlf.txt parcel.exe", 0, ""},
        {"file without line end", "", "test --password-file right-no-end.txt parcel.exe", 0, ""},
        {"descriptor", "", "test --password-fd 3 parcel.exe 3<right.txt", 0, ""},
        {"environment", right_env, "test parcel.exe", 0, ""},
        {"list too", right_env, "list parcel.exe", 0, ""},
        {"environment is used", wrong_env, "test parcel.exe", 1, "wrong password"},
        {"option before file", "", "test " + right + " --password-file wrong.txt parcel.exe", 0, ""},
        {"option before file, wrong", "", "test --password wrong --password-file right.txt parcel.exe", 1,
         "wrong password"},
        {"option before environment", wrong_env, "test " + right + " parcel.exe", 0, ""},
        {"file before environment", wrong_env, "test --password-file right.txt parcel.exe", 0, ""},
        {"descriptor before environment", wrong_env, "test --password-fd 3 parcel.exe 3<right.txt", 0, ""},
        {"key file, environment unused", wrong_env, "test --key-file team.kf keyed.exe", 0, ""},
        {"empty file", "", "test --password-file empty.txt parcel.exe", 2, "is empty"},
        {"empty first line", "", "test --password-file empty-line.txt parcel.exe", 2, "is empty"},
        {"missing file", "", "test --password-file missing.txt parcel.exe", 2, "cannot open the password file"},
        {"no line end in sight", "", "test --password-file /dev/zero parcel.exe", 2, "longer than a password"},
        {"too long a line", "", "test --password-file too-long.txt parcel.exe", 2, "longer than a password"},
        {"closed descriptor", "", "test --password-fd 9 parcel.exe", 2, "cannot read the password"},
        {"file and descriptor", "", "test --password-file right.txt --password-fd 3 parcel.exe 3<right.txt", 2,
         "excludes"},
        {"file and key file", "", "test --password-file right.txt --key-file team.kf keyed.exe", 2, "excludes"},
        {"empty variable", "ZENTREL_PASSWORD=", "test parcel.exe", 2, "(18130)"},
        {"nothing, no terminal", "", "test parcel.exe", 2, "--password-file"},
        {"nothing lists every way", "", "list parcel.exe", 2, "ZENTREL_PASSWORD"},
        {"pack reads a file", "", "pack --stub stub.exe --password-file right.txt -o again.exe src", 0, ""},
    };
    // Each row runs with its own environment. Its exit status and standard error are checked
    // together, and the row's name leads every failure message.
    for (const source_case& c : cases) {
        const run_result result = run(c.environment, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        // An empty `says` requires standard error to be entirely empty, so a success that still
        // prints a warning or notice fails the row.
        if (*c.says == '\0') {
            EXPECT_EQ(result.err, "") << c.what;
        } else {
            EXPECT_NE(result.err.find(c.says), std::string::npos) << c.what << ": " << result.err;
        }
    }
    // What pack took from the file is the password.
    EXPECT_EQ(run("", "test --password " + quote(right_password) + " again.exe").status, 0);
}

// Reading --password-fd 0 must stop at the first line end. After zentrel test succeeds, cat in the
// same braces reads what is left of the pipe, and it must see exactly the second line of
// right.txt.
TEST_F(password_sources, the_descriptor_gives_up_only_its_first_line) {
    // A pipe on standard input: the rest stays for whoever reads it next.
    const std::string script =
        "cat right.txt | { " + quote(ZENTREL_CLI) + " test --password-fd 0 parcel.exe >/dev/null && cat; }";
    // sh -c runs the pipeline. zentrel's own standard output goes to /dev/null, so result.out
    // holds only what cat printed.
    const run_result result = run_program(dir_->path(), "sh", "-c " + quote(script));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "not part of it\n");
}

TEST_F(password_sources, pack_warns_about_a_short_password_only) {
    // 'eleven char' is 11 characters, one short of the twelve that the comment below gives as long
    // enough, so pack warns but still succeeds.
    const run_result short_one =
        run("", "pack --stub stub.exe --password 'eleven char' -o short.exe src");
    EXPECT_EQ(short_one.status, 0) << short_one.err;
    EXPECT_NE(short_one.err.find("warning: "), std::string::npos) << short_one.err;
    EXPECT_NE(short_one.err.find("key file"), std::string::npos) << short_one.err;
    // Twelve characters; blanks at both ends do not count, as they are not part of it.
    const run_result long_enough = run("", "pack --stub stub.exe --password '  twelve chars ' -o long.exe src");
    EXPECT_EQ(long_enough.status, 0) << long_enough.err;
    EXPECT_EQ(long_enough.err, "");
    // A key file is not a typed password, so no length warning applies to it.
    const run_result key_file = run("", "pack --stub stub.exe --key-file team.kf -o keyed2.exe src");
    EXPECT_EQ(key_file.err, "");
}

// Searches the whole captured screen, prompts and program output alike.
bool shows(const terminal_result& result, const std::string& text) {
    return result.screen.find(text) != std::string::npos;
}

// The prompt must appear and the typed password (checked by one of its words) must not. The
// listing of a.txt shows the typed text opened the parcel. echo_after reads the terminal's echo
// flag after the run.
TEST_F(password_sources, list_asks_on_the_terminal_without_echo) {
    const terminal_result result =
        run_on_terminal(dir_->path(), {"list", "parcel.exe"}, {{"Password: ", right_password}});
    EXPECT_EQ(result.status, 0) << result.screen;
    EXPECT_TRUE(shows(result, "Password: ")) << result.screen;
    EXPECT_FALSE(shows(result, "horse")) << result.screen;
    EXPECT_TRUE(shows(result, "path=User|a.txt")) << result.screen;
    EXPECT_TRUE(result.echo_after);
}

// A typed wrong password fails with status 1, the same as a wrong --password, and is never echoed.
TEST_F(password_sources, a_wrong_typed_password_is_refused) {
    const terminal_result result =
        run_on_terminal(dir_->path(), {"test", "parcel.exe"}, {{"Password: ", "not the one"}});
    EXPECT_EQ(result.status, 1) << result.screen;
    EXPECT_FALSE(shows(result, "not the one")) << result.screen;
    EXPECT_TRUE(result.echo_after);
}

// Each answer is typed only once its prompt has appeared. The final run opens typed.exe with the
// same text given as --password, proving that is what was packed.
TEST_F(password_sources, pack_asks_twice_and_takes_a_matching_pair) {
    const std::string typed = "a long typed passphrase";
    const terminal_result result =
        run_on_terminal(dir_->path(), {"pack", "--stub", "stub.exe", "-o", "typed.exe", "src"},
                        {{"New password: ", typed}, {"Repeat the password: ", typed}});
    EXPECT_EQ(result.status, 0) << result.screen;
    EXPECT_FALSE(shows(result, "passphrase")) << result.screen;
    EXPECT_TRUE(result.echo_after);
    EXPECT_EQ(run("", "test --password " + quote(typed) + " typed.exe").status, 0);
}

// A mismatch is status 2. Neither the output nor its .partial file may exist, so nothing is
// written before the two answers are compared.
TEST_F(password_sources, pack_refuses_two_different_passwords) {
    const terminal_result result =
        run_on_terminal(dir_->path(), {"pack", "--stub", "stub.exe", "-o", "mismatch.exe", "src"},
                        {{"New password: ", "first passphrase"}, {"Repeat the password: ", "second passphrase"}});
    EXPECT_EQ(result.status, 2) << result.screen;
    EXPECT_TRUE(shows(result, "passwords do not match")) << result.screen;
    EXPECT_FALSE(fs::exists(dir_->path() / "mismatch.exe"));
    EXPECT_FALSE(fs::exists(dir_->path() / "mismatch.exe.partial"));
    EXPECT_TRUE(result.echo_after);
}

// "\x03" is typed with no line end, as the terminal's interrupt character. The tool must end by
// SIGINT, yet leave the terminal echoing again.
TEST_F(password_sources, an_interrupt_at_the_prompt_restores_echo) {
    const terminal_result result =
        run_on_terminal(dir_->path(), {"list", "parcel.exe"}, {{"Password: ", "\x03", false}});
    EXPECT_EQ(result.signal_number, SIGINT) << result.screen;
    EXPECT_TRUE(result.echo_after);
}

// An empty line at the prompt is refused as a usage error (status 2), not tried as a wrong
// password.
TEST_F(password_sources, nothing_typed_is_refused) {
    const terminal_result result = run_on_terminal(dir_->path(), {"test", "parcel.exe"}, {{"Password: ", ""}});
    EXPECT_EQ(result.status, 2) << result.screen;
    EXPECT_TRUE(shows(result, "no password typed")) << result.screen;
}

}  // namespace
