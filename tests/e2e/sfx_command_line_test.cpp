// The extractor's command line end to end: every refusal (message captioned "Zentrel", since
// the command line is read before the parcel's title, and exit code 1), over-long tokens, the
// tokenizer's quoting, switches that are accepted, and the help.
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

// Default password for every parcel built here; accepted_case defaults to the same text, so the
// two must stay equal.
const std::u16string password = u"secret";

// A parcel with a title of its own (so that a "Zentrel" caption shows the command line was
// refused before the header was read) and one file.
struct titled_parcel {
    scratch_folder folder;
    std::string program;

    // parcel_password keys the parcel, so an accepted case can check how the command line rewrites
    // a password; name lets a test put blanks in the program's file name.
    explicit titled_parcel(const std::u16string& parcel_password = password, const std::string& name = "parcel.exe") {
        program = folder / name;
        // The title "Titled Parcel" differs from "Zentrel", so a refusal captioned "Zentrel"
        // proves the header was never read; the single User|f.txt is what every test looks for
        // under the target.
        write_file(program, make_parcel(password_key(parcel_password, false), quick_options(u"Titled Parcel"),
                                        [](object_stream_writer& objects) {
                                            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times,
                                                         u"User|f.txt", memory_content(bytes_of("f")));
                                        }));
    }

    // The arguments with every "{dir}" replaced by the scratch folder.
    std::string expand(std::string arguments) const {
        // Each pass searches again from the start of the string, and 5 is the length of "{dir}",
        // so every occurrence is replaced.
        for (std::size_t at; (at = arguments.find("{dir}")) != std::string::npos;) {
            arguments.replace(at, 5, folder.path());
        }
        return arguments;
    }
};

struct refusal_case {
    const char* name;
    std::string arguments;  // "{dir}" stands for a scratch folder
    message_id message;
};

class refusal_test : public ::testing::TestWithParam<refusal_case> {};

// Each case gets a fresh folder and parcel, so no file left by another case can satisfy or spoil
// the checks.
TEST_P(refusal_test, message_with_default_caption_and_exit_code_1) {
    titled_parcel parcel;

    run_result result = run_sfx(parcel.program, parcel.expand(GetParam().arguments));

    expect_failure_message(result, GetParam().message);
    // out\f.txt is where an accepted run with "/t {dir}\out" would put the file, so its absence
    // shows extraction did not happen.
    EXPECT_FALSE(exists(parcel.folder / "out\\f.txt"));
}

// 300 bytes is above the 259-byte token limit; "token_of_260_bytes" below and
// "password_of_259_bytes" among the accepted cases pin the exact boundary.
const std::string long_token(300, 'a');

// Order of checks matters: "/z /p" reports the unknown switch rather than the missing value, and
// "/p \"ab\"cd" becomes the token ab followed by a stray cd, while a quote that is not at a
// token's start stays a character, so "a\"b c\"" splits at the blank and leaves c" stray.
INSTANTIATE_TEST_SUITE_P(
    refusals, refusal_test,
    ::testing::Values(
        refusal_case{"unknown_switch", "/x", MSG_UNKNOWN_SWITCH},
        refusal_case{"switch_with_more_letters", "/pass secret", MSG_UNKNOWN_SWITCH},
        refusal_case{"slash_alone", "/q /", MSG_UNKNOWN_SWITCH},
        refusal_case{"hyphen_alone", "-", MSG_UNKNOWN_SWITCH},
        refusal_case{"unknown_before_anything_else", "/z /p", MSG_UNKNOWN_SWITCH},
        refusal_case{"password_twice", "/p a /p b", MSG_DUPLICATE_SWITCH},
        refusal_case{"key_file_twice", "/k a.kf /k b.kf", MSG_DUPLICATE_SWITCH},
        refusal_case{"target_twice", "/t {dir}\\one /t {dir}\\two", MSG_DUPLICATE_SWITCH},
        refusal_case{"password_after_key_file", "/k a.kf /p a", MSG_CONFLICTING_SWITCH},
        refusal_case{"key_file_after_password", "/p a /k a.kf", MSG_CONFLICTING_SWITCH},
        refusal_case{"switch_as_password", "/p /q", MSG_VALUE_EXPECTED},
        refusal_case{"hyphen_value_as_password", "/p -secret", MSG_VALUE_EXPECTED},
        refusal_case{"switch_as_key_file", "/k /t", MSG_VALUE_EXPECTED},
        refusal_case{"switch_as_target", "/t -q", MSG_VALUE_EXPECTED},
        refusal_case{"stray_argument", "stray", MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"stray_after_switch", "/q stray", MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"closing_quote_ends_the_token", "/p \"ab\"cd", MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"quote_inside_a_token_is_a_character", "/p a\"b c\"", MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"password_missing", "/p", MSG_MISSING_SWITCH_VALUE},
        refusal_case{"key_file_missing", "/q /k", MSG_MISSING_SWITCH_VALUE},
        refusal_case{"target_missing", "/t", MSG_MISSING_SWITCH_VALUE},
        refusal_case{"blank_key_file", "/k \"  \t \"", MSG_MISSING_KEY_FILE_NAME},
        refusal_case{"empty_password", "/p \"\"", MSG_EMPTY_PASSWORD},
        refusal_case{"blank_password", "/p \" \t  \"", MSG_EMPTY_PASSWORD},
        // Tokens above 259 bytes do not fit the token buffer and are refused whole.
        refusal_case{"long_password", "/p " + long_token, MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"long_key_file", "/k " + long_token, MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"long_target", "/t {dir}\\" + long_token, MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"long_stray_token", long_token, MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"long_switch", "/" + long_token, MSG_UNEXPECTED_ARGUMENT},
        refusal_case{"token_of_260_bytes", "/p " + std::string(260, 'a'), MSG_UNEXPECTED_ARGUMENT}),
    [](const auto& info) { return std::string(info.param.name); });

// Command lines that are accepted: the parcel (password "secret" unless the case says
// otherwise) is extracted into {dir}\out without any window.
struct accepted_case {
    // Used as the test name by the instantiation's name generator.
    const char* name;
    std::string arguments;
    // The parcel's password; the case's command-line password must reduce to it for extraction to
    // succeed.
    std::u16string password = u"secret";
    // Relative to the scratch folder; f.txt is read from {dir}\target\f.txt.
    std::string target = "out";  // below {dir}
};

class accepted_test : public ::testing::TestWithParam<accepted_case> {};

TEST_P(accepted_test, parcel_is_extracted) {
    titled_parcel parcel(GetParam().password);

    run_result result = run_sfx(parcel.program, parcel.expand(GetParam().arguments));

    expect_silent_success(result);
    EXPECT_EQ(read_file(parcel.folder / (GetParam().target + "\\f.txt")), bytes_of("f"));
}

// These show the rules the refusals do not: /q may repeat, an empty /t does not count as a first
// /t, missing levels of the target are created, and a password has its blanks trimmed and inner
// runs of blanks and tabs collapsed to one blank ("  two \t  words " keys as "two words").
INSTANTIATE_TEST_SUITE_P(
    accepted, accepted_test,
    ::testing::Values(accepted_case{"plain", "/q /p secret /t {dir}\\out"},
                      accepted_case{"hyphens_and_capitals", "-Q -P secret -T {dir}\\out"},
                      accepted_case{"quiet_twice", "/q /p secret /q /t {dir}\\out"},
                      accepted_case{"empty_target_then_target", "/t \"\" /q /p secret /t {dir}\\out"},
                      accepted_case{"target_two_levels_missing", "/q /p secret /t {dir}\\new\\deeper", u"secret",
                                    "new\\deeper"},
                      accepted_case{"target_with_trailing_backslash", "/q /p secret /t {dir}\\out\\"},
                      accepted_case{"quoted_target_with_blanks", "/q /p secret /t \"{dir}\\with  blanks\"", u"secret",
                                    "with  blanks"},
                      accepted_case{"password_normalised", "/q /p \"  two \t  words \" /t {dir}\\out", u"two words"},
                      accepted_case{"quote_inside_password", "/q /p pass\"word /t {dir}\\out", u"pass\"word"},
                      accepted_case{"password_of_259_bytes", "/q /p " + std::string(259, 'a') + " /t {dir}\\out",
                                    std::u16string(259, u'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's own path holds a blank, so the run shows the program name is skipped whole before
// the switches are read.
TEST(command_line, quoted_program_name_with_blanks) {
    titled_parcel parcel(password, "my parcel.exe");
    const std::string target = parcel.folder / "out";

    run_result result = run_sfx(parcel.program, "/q /p secret /t " + quote_argument(target));

    expect_silent_success(result);
    EXPECT_EQ(read_file(target + "\\f.txt"), bytes_of("f"));
}

// A wrong password still ends with exit code 1, yet the three missing levels of the target exist,
// so /t creates its folder when read, before the key is tried.
TEST(command_line, target_directory_is_created_by_the_switch_even_when_the_run_fails_later) {
    titled_parcel parcel;
    const std::string target = parcel.folder / "made\\by\\switch";

    run_result result = run_sfx(parcel.program, "/q /p wrong /t " + quote_argument(target));

    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    EXPECT_TRUE(is_directory(target));
}

TEST(command_line, no_token_at_all_sets_nothing) {
    titled_parcel parcel;
    // Rewritten as an untitled parcel whose file goes to Current|, so with no /t it lands in the
    // working directory.
    write_file(parcel.program, make_parcel(password_key(password, false), quick_options(), [](object_stream_writer& objects) {
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"Current|f.txt",
                                memory_content(bytes_of("f")));
               }));
    run_options options;
    options.program = parcel.program;
    options.command_line = "";
    options.working_directory = parcel.folder.path();
    // With no /p the password dialog appears; the rule types the password and confirms it.
    options.rules = {when_caption(L"Password").set_text(password_edit, L"secret").click(IDOK)};

    run_result result = run_sfx(options);

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_EQ(read_file(parcel.folder / "f.txt"), bytes_of("f"));
}

// Help: the about box names the program by its base name, trimmed and capitalised word by
// word; OK ends the process with exit code 0; later tokens are not read.
struct help_case {
    const char* name;
    std::string arguments;
};

class help_test : public ::testing::TestWithParam<help_case> {};

// Control ids of the about box's two lines read below.
constexpr int about_help_line = 5510;
constexpr int about_usage_line = 5520;

TEST_P(help_test, about_box_names_the_program) {
    scratch_folder folder;
    // Leading blanks, a run of blanks and mixed case in the base name become "My Setup File".
    const std::string program = folder / "  my   SETUP file.exe";
    // Only the stub is written, with no parcel behind it; help is answered before any parcel is
    // looked for.
    write_file(program, extractor_stub());

    run_result result = run_sfx(program, GetParam().arguments, {when_control(about_help_line).click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    // Exactly one window must be read: the about box, with no message box before or after it.
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    const window_info& help = *result.first_readings()[0];
    EXPECT_EQ(help.caption, L"Zentrel") << explain(result);
    EXPECT_EQ(help.text(about_help_line), L"My Setup File /h") << explain(result);
    EXPECT_EQ(help.text(about_usage_line), L"My Setup File [/q] [/p password] [/t directory]") << explain(result);
}

// In the last case "/unknown stray" would be refused if read, so exit code 0 shows reading stops
// at /h.
INSTANTIATE_TEST_SUITE_P(switches, help_test,
                         ::testing::Values(help_case{"h", "/h"}, help_case{"question_mark", "/?"},
                                           help_case{"hyphen_capital", "-H"},
                                           help_case{"later_tokens_not_read", "/q /h /unknown stray"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel::e2e
