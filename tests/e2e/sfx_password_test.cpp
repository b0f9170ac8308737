// Password parcels end to end: the password dialog (entry, Show/Hide, its two messages, OK,
// Cancel, Esc), /p, the case-insensitive flag and a wrong password.
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

// Builds parcels that hold one file under a password and runs the extractor quietly. It answers
// the password dialog through window rules or passes the password with /p, then checks the
// dialog's readings, the messages shown, the exit code and whether docs\f.txt was extracted.
// password_parcel ties a scratch folder, the program path and the target together, and its
// constructor writes the parcel. Parameterised suites cover refused entries, accepted entries,
// ways of leaving the dialog, letter case and a wrong password in each block mode.
const std::u16string title = u"Password Test";

// The only file in every parcel here; extracted() checks its path and its content.
void write_one_file(object_stream_writer& objects) {
    objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|docs\\f.txt", memory_content(bytes_of("data")));
}

// A parcel with one file under password, and the target folder for it.
struct password_parcel {
    scratch_folder folder;
    std::string program;
    std::string target;

    // The defaults give a case-sensitive key and CBC; only the wrong-password suite changes the
    // mode. The target folder is not made here, only named by /t in the arguments.
    explicit password_parcel(const std::u16string& password, bool case_insensitive = false,
                             std::uint32_t mode = BLOCK_MODE_CBC) {
        program = folder / "parcel.exe";
        target = folder / "out";
        parcel_options options = quick_options(title);
        options.set_block_mode(mode);
        write_file(program, make_parcel(password_key(password, case_insensitive), options, write_one_file));
    }

    // Compares the file's bytes with the "data" written into the parcel, so a file with other
    // content counts as not extracted.
    bool extracted() const { return read_file(target + "\\docs\\f.txt") == bytes_of("data"); }
    // There is no /p here, so runs with these arguments alone must get the password from the
    // dialog.
    std::string quiet_target() const { return "/q /t " + quote_argument(target); }
};

// A window matches only if it has this caption and the password edit control.
window_rule when_password_dialog() { return when_caption(L"Password").has_control(password_edit); }

TEST(password_dialog, entered_password_extracts_the_parcel) {
    password_parcel parcel(u"secret");

    run_result result = run_sfx(parcel.program, parcel.quiet_target(),
                                {when_password_dialog().set_text(password_edit, L"secret").click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    const window_info& dialog = *result.first_readings()[0];
    // The dialog keeps its own caption; the archive title is not put in.
    EXPECT_EQ(dialog.caption, L"Password");
    EXPECT_EQ(dialog.text(password_label), L"Enter password:");
    EXPECT_EQ(dialog.text(password_edit), L"");
    ASSERT_NE(dialog.control(password_edit), nullptr);
    EXPECT_EQ(dialog.control(password_edit)->password_char, 0) << "the password is shown at first";
    EXPECT_EQ(dialog.text(password_show_hide), L"Hide");
    EXPECT_EQ(dialog.text(IDOK), L"OK");
    EXPECT_EQ(dialog.text(IDCANCEL), L"Cancel");
    EXPECT_TRUE(parcel.extracted());
}

TEST(password_dialog, show_hide_button_masks_and_unmasks_the_entry) {
    password_parcel parcel(u"secret");

    run_result result = run_sfx(parcel.program, parcel.quiet_target(),
                                {when_password_dialog()
                                     .click(password_show_hide)
                                     .wait_text(password_show_hide, L"Show")
                                     .click(password_show_hide)
                                     .wait_text(password_show_hide, L"Hide")
                                     .set_text(password_edit, L"secret")
                                     .click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    // Three readings of the same dialog: as first shown, then after each Show/Hide click once the
    // button's text has changed. windows[1] is masked with '*', and windows[2] is shown in clear
    // again.
    ASSERT_EQ(result.windows.size(), 3u) << explain(result);
    const control_info* masked = result.windows[1].control(password_edit);
    const control_info* shown = result.windows[2].control(password_edit);
    ASSERT_TRUE(masked && shown) << explain(result);
    EXPECT_EQ(result.windows[1].text(password_show_hide), L"Show");
    EXPECT_EQ(masked->password_char, L'*') << explain(result);
    EXPECT_EQ(result.windows[2].text(password_show_hide), L"Hide");
    EXPECT_EQ(shown->password_char, 0) << explain(result);
    EXPECT_TRUE(parcel.extracted());
}

// An entry the dialog refuses shows its message (captioned with the archive title) and the
// dialog stays open for another entry.
struct refused_entry {
    const char* name;
    std::wstring entry;
    message_id message;
};

class refused_entry_test : public ::testing::TestWithParam<refused_entry> {};

TEST_P(refused_entry_test, message_then_the_dialog_takes_a_good_password) {
    password_parcel parcel(u"secret");
    const std::wstring text = message(GetParam().message);

    // Three rules in order: the refused entry, OK on the message it brings, then the good password
    // in the dialog that stayed open. expect_nothing_more makes any later window an error.
    run_result result =
        run_sfx(parcel.program, parcel.quiet_target(),
                {when_password_dialog().set_text(password_edit, GetParam().entry).click(IDOK),
                 when_message(text).click(IDOK),
                 when_password_dialog().set_text(password_edit, L"secret").click(IDOK).expect_nothing_more()});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_EQ(result.message_boxes().size(), 1u) << explain(result);
    EXPECT_EQ(result.message_boxes()[0]->message_text(), text);
    EXPECT_EQ(result.message_boxes()[0]->caption, through_ansi(title));
    EXPECT_TRUE(parcel.extracted());
}

// Blanks and tabs alone count as empty. The limit is 512 characters: 513 letters are refused, and
// so are 510 letters after three blanks, which makes 513. So leading blanks count toward the
// length before they are dropped.
INSTANTIATE_TEST_SUITE_P(
    entries, refused_entry_test,
    ::testing::Values(refused_entry{"empty", L"", MSG_EMPTY_PASSWORD},
                      refused_entry{"blanks_and_tabs_only", L"  \t   \t ", MSG_EMPTY_PASSWORD},
                      refused_entry{"chars_513", std::wstring(513, L'p'), MSG_PASSWORD_TOO_LONG},
                      refused_entry{"chars_513_with_leading_blanks", L"   " + std::wstring(510, L'p'),
                                    MSG_PASSWORD_TOO_LONG}),
    [](const auto& info) { return std::string(info.param.name); });

// Entries the dialog accepts, with the password the parcel was made with.
struct accepted_entry {
    const char* name;
    std::wstring entry;
    std::u16string password;
    bool enter_key = false;  // Enter in the edit instead of a click on OK
};

class accepted_entry_test : public ::testing::TestWithParam<accepted_entry> {};

TEST_P(accepted_entry_test, entry_is_the_password) {
    password_parcel parcel(GetParam().password);

    window_rule answer = when_password_dialog().set_text(password_edit, GetParam().entry);
    if (GetParam().enter_key) {
        answer.press_enter();
    } else {
        answer.click(IDOK);
    }

    run_result result = run_sfx(parcel.program, parcel.quiet_target(), {answer});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_EQ(result.first_readings().size(), 1u) << explain(result);
    EXPECT_TRUE(parcel.extracted());
}

// chars_512 is the longest entry accepted. white_space_normalised drops the leading and trailing
// blanks and tabs and turns the run between the words into one space, so the parcel made with "two
// words" opens.
INSTANTIATE_TEST_SUITE_P(
    entries, accepted_entry_test,
    ::testing::Values(accepted_entry{"chars_512", std::wstring(512, L'p'), std::u16string(512, u'p')},
                      accepted_entry{"white_space_normalised", L" \t two  \t words \t", u"two words"},
                      accepted_entry{"enter_key_is_ok", L"secret", u"secret", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancel, Esc and a cancelled dialog end the run with exit code 1 and no message.
struct cancel_case {
    const char* name;
    // Takes the dialog rule with the correct password already typed and adds the way out, so
    // leaving is tested even when the entry would have worked.
    std::function<window_rule(window_rule)> answer;
};

class cancel_test : public ::testing::TestWithParam<cancel_case> {};

TEST_P(cancel_test, leaving_the_dialog_ends_the_run_without_message) {
    password_parcel parcel(u"secret");

    run_result result = run_sfx(parcel.program, parcel.quiet_target(),
                                {GetParam().answer(when_password_dialog().set_text(password_edit, L"secret"))
                                     .expect_nothing_more()});

    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    EXPECT_EQ(result.first_readings().size(), 1u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    // Not even the docs folder exists, so nothing of the parcel's tree was made.
    EXPECT_FALSE(exists(parcel.target + "\\docs"));
}

INSTANTIATE_TEST_SUITE_P(
    answers, cancel_test,
    ::testing::Values(cancel_case{"cancel_button", [](window_rule rule) { return rule.click(IDCANCEL); }},
                      cancel_case{"escape_key", [](window_rule rule) { return rule.press_escape(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A /k key file is given as well, yet the password dialog still appears and the file's content
// plays no part.
TEST(password_switch, key_file_switch_on_a_password_parcel_still_asks_for_the_password) {
    password_parcel parcel(u"secret");
    write_file(parcel.folder / "some.kf", bytes_of("not used"));

    run_result result = run_sfx(parcel.program, parcel.quiet_target() + " /k " + quote_argument(parcel.folder / "some.kf"),
                                {when_password_dialog().set_text(password_edit, L"secret").click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_EQ(result.first_readings().size(), 1u) << explain(result);
    EXPECT_TRUE(parcel.extracted());
}

// The case-insensitive flag lower-cases A..Z of the password before the key is derived.
struct case_case {
    const char* name;
    bool case_insensitive;
    std::string given;
    bool extracts;
};

class case_test : public ::testing::TestWithParam<case_case> {};

TEST_P(case_test, case_of_the_password) {
    // Every parcel here is made from "SeCrEt". With the flag, both that and the password given by
    // /p are lower-cased, so SECRET and secret both give "secret" and extract. Without the flag,
    // SECRET differs from SeCrEt and the run fails.
    password_parcel parcel(u"SeCrEt", GetParam().case_insensitive);

    run_result result = run_sfx(parcel.program, parcel.quiet_target() + " /p " + GetParam().given);

    if (GetParam().extracts) {
        expect_silent_success(result);
        EXPECT_TRUE(parcel.extracted());
    } else {
        // A password of the wrong case fails like any wrong password: exit code 1 and a single
        // message that names the wrong password.
        EXPECT_EQ(result.exit_code, 1u) << explain(result);
        ASSERT_EQ(result.message_texts().size(), 1u) << explain(result);
        EXPECT_NE(result.message_texts()[0].find(L"wrong password"), std::wstring::npos) << explain(result);
    }
}

INSTANTIATE_TEST_SUITE_P(flag, case_test,
                         ::testing::Values(case_case{"insensitive_upper", true, "SECRET", true},
                                           case_case{"insensitive_lower", true, "secret", true},
                                           case_case{"sensitive_exact", false, "SeCrEt", true},
                                           case_case{"sensitive_other_case", false, "SECRET", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wrong password is found only when the data is deciphered: a message that names the wrong
// password as the probable reason, exit code 1, in every block mode.
class wrong_password_test : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(wrong_password_test, message_names_wrong_password) {
    password_parcel parcel(u"secret", false, GetParam());

    run_result result = run_sfx(parcel.program, parcel.quiet_target() + " /p wrong");

    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    const std::wstring text = result.first_readings()[0]->message_text();
    // Which of these messages appears depends on where the data, deciphered with the wrong key,
    // first breaks. So any of them is accepted, as long as it mentions the wrong password.
    const std::vector<message_id> allowed = {MSG_CORRUPTED_DATA,     MSG_INFLATE_INIT_ERROR, MSG_INFLATE_ERROR,
                                             MSG_UNSUPPORTED_OBJECT, MSG_UNKNOWN_OBJECT,     MSG_OBJECT_PROCESSING_ERROR};
    bool known = false;
    for (message_id id : allowed) known = known || text == message(id);
    EXPECT_TRUE(known) << explain(result);
    EXPECT_NE(text.find(L"wrong password"), std::wstring::npos) << explain(result);
    EXPECT_EQ(result.first_readings()[0]->caption, through_ansi(title));
    // Only a file that holds exactly the right data fails this check; a missing file or one with
    // other bytes passes.
    EXPECT_FALSE(exists(parcel.target + "\\docs\\f.txt") && parcel.extracted());
}

// One run per block mode, so the late detection of the wrong password is checked in each.
INSTANTIATE_TEST_SUITE_P(modes, wrong_password_test,
                         ::testing::Values(BLOCK_MODE_ECB, BLOCK_MODE_CBC, BLOCK_MODE_CFB, BLOCK_MODE_OFB));

}  // namespace
}  // namespace zentrel::e2e
