// The privilege warning end to end. The driver starts the extractor as Windows starts it for
// an administrator who did not elevate it: with User Account Control's limited token, which
// Wine reports as not elevated. So a parcel that asks for the check shows the warning: its
// caption, picture, texts and buttons, "Exit" and Enter (the run ends with exit code 0 before
// the key is asked for), "Continue anyway...", Esc and the close box (the run goes on), and a
// parcel without the flag (no check at all). Started with the full token (elevated) the run
// shows no warning. On systems before NT 6 the account decides, not the token: Wine told to
// report Windows XP for the program shows the warning with the full token too, since its
// account database reports the user as a guest.
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

const std::u16string title = u"Privilege Test";
const std::wstring warning_caption = L"Insufficient Privileges";
const std::wstring first_text = L"The requested operation may require administrative privileges.";
const std::wstring second_text = L"Please press the 'Exit' button, then log on as administrator and try again.";
constexpr int exit_button = IDOK;
constexpr int continue_button = IDCANCEL;

// A parcel with one file under the password "pw", with or without the privilege flag.
struct privilege_parcel {
    scratch_folder folder;
    std::string program;
    std::string target;

    explicit privilege_parcel(std::uint32_t flags, const std::string& program_name = "parcel.exe") {
        program = folder / program_name;
        target = folder / "out";
        parcel_options options = quick_options(title);
        options.flags = flags;
        write_file(program, make_parcel(password_key(u"pw", false), options, [](object_stream_writer& objects) {
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|f.txt", memory_content(bytes_of("data")));
        }));
    }

    // /t makes the target folder when the command line is read, so only the file tells.
    bool extracted() const { return read_file(target + "\\f.txt") == bytes_of("data"); }
    std::string quiet_arguments() const { return "/q /p pw /t " + quote_argument(target); }
};

window_rule when_warning() { return when_caption(L"Insufficient Privileges"); }

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// While it lives, Wine reports Windows XP (NT 5.1) to programs of the given file name.
class wine_reports_windows_xp {
public:
    explicit wine_reports_windows_xp(const std::string& program_name)
        : key_name_("Software\\Wine\\AppDefaults\\" + program_name) {
        HKEY key = nullptr;
        created_ = RegCreateKeyExA(HKEY_CURRENT_USER, key_name_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                   nullptr) == ERROR_SUCCESS;
        if (!created_) return;
        static const char version[] = "winxp";
        created_ = RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version) ==
                   ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~wine_reports_windows_xp() { RegDeleteKeyA(HKEY_CURRENT_USER, key_name_.c_str()); }
    wine_reports_windows_xp(const wine_reports_windows_xp&) = delete;
    wine_reports_windows_xp& operator=(const wine_reports_windows_xp&) = delete;

    bool created() const { return created_; }

private:
    std::string key_name_;
    bool created_ = false;
};

// The texts of the controls of a reading with the given class, in the dialog's order.
std::vector<std::wstring> texts_of_class(const window_info& window, const std::string& class_name) {
    std::vector<std::wstring> texts;
    for (const control_info& control : window.controls) {
        if (_stricmp(control.class_name.c_str(), class_name.c_str()) == 0) texts.push_back(control.text);
    }
    return texts;
}

TEST(privilege_warning, shows_its_picture_texts_and_buttons_and_exit_stops_the_run_with_code_0) {
    privilege_parcel parcel(FLAG_CHECK_PRIVILEGES);

    run_result result = run_sfx(parcel.program, parcel.quiet_arguments(), {when_warning().click(exit_button)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    const window_info& warning = *result.first_readings()[0];
    EXPECT_EQ(warning.caption, warning_caption) << "the dialog keeps its own caption, not the title";
    EXPECT_EQ(warning.text(exit_button), L"Exit");
    EXPECT_EQ(warning.text(continue_button), L"Continue anyway...");
    ASSERT_NE(warning.control(exit_button), nullptr);
    EXPECT_EQ(warning.control(exit_button)->style & 0x0F, static_cast<std::uint32_t>(BS_DEFPUSHBUTTON));
    // The picture and the two texts are statics without an id, in this order.
    std::vector<std::wstring> statics = texts_of_class(warning, "Static");
    ASSERT_EQ(statics.size(), 3u) << explain(result);
    EXPECT_EQ(statics[1], first_text);
    EXPECT_EQ(statics[2], second_text);
    bool has_picture = false;
    for (const control_info& control : warning.controls) {
        if (control.class_name == "Static" && (control.style & SS_TYPEMASK) == SS_BITMAP) has_picture = true;
    }
    EXPECT_TRUE(has_picture) << explain(result);
    EXPECT_FALSE(exists(parcel.target + "\\f.txt")) << "nothing is extracted after Exit";
}

// The focus starts on "Exit", the default button: Enter stops the run. (Wine's dialog manager
// would click "Exit" on Enter even with the focus on "Continue anyway...", which Windows
// clicks then: so the focus itself is checked too.)
TEST(privilege_warning, enter_exits_with_code_0_and_extracts_nothing) {
    privilege_parcel parcel(FLAG_CHECK_PRIVILEGES);

    run_result result = run_sfx(parcel.program, parcel.quiet_arguments(), {when_warning().press_enter()});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    const window_info& warning = *result.first_readings()[0];
    EXPECT_EQ(warning.caption, warning_caption);
    ASSERT_NE(warning.focused_control(), nullptr) << explain(result);
    EXPECT_EQ(warning.focused_control()->id, exit_button) << explain(result);
    EXPECT_FALSE(exists(parcel.target + "\\f.txt")) << "nothing is extracted after Enter" << explain(result);
}

enum class go_on_kind { continue_button, escape, close_box };

struct go_on_case {
    const char* name;
    go_on_kind kind;
};

class privilege_go_on_test : public ::testing::TestWithParam<go_on_case> {};

window_rule answered(go_on_kind kind) {
    switch (kind) {
    case go_on_kind::continue_button:
        return when_warning().click(continue_button);
    case go_on_kind::escape:
        return when_warning().press_escape();
    case go_on_kind::close_box:
        return when_warning().close();
    }
    return when_warning();
}

TEST_P(privilege_go_on_test, the_run_goes_on_and_extracts) {
    privilege_parcel parcel(FLAG_CHECK_PRIVILEGES);

    run_result result = run_sfx(parcel.program, parcel.quiet_arguments(), {answered(GetParam().kind)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    EXPECT_EQ(result.first_readings()[0]->caption, warning_caption);
    EXPECT_TRUE(parcel.extracted()) << explain(result);
}

INSTANTIATE_TEST_SUITE_P(answers, privilege_go_on_test,
                         ::testing::Values(go_on_case{"continue_anyway", go_on_kind::continue_button},
                                           go_on_case{"escape", go_on_kind::escape},
                                           go_on_case{"close_box", go_on_kind::close_box}),
                         [](const ::testing::TestParamInfo<go_on_case>& info) { return std::string(info.param.name); });

// The check comes after the header and before the key: without /p the password dialog
// follows "Continue anyway...", and never follows "Exit".
TEST(privilege_warning, comes_before_the_password_dialog) {
    privilege_parcel parcel(FLAG_CHECK_PRIVILEGES);
    const std::string arguments = "/q /t " + quote_argument(parcel.target);
    window_rule password = when_caption(L"Password").has_control(password_edit).set_text(password_edit, L"pw").click(IDOK);

    run_result went_on = run_sfx(parcel.program, arguments, {when_warning().click(continue_button), password});
    ASSERT_EQ(went_on.first_readings().size(), 2u) << explain(went_on);
    EXPECT_EQ(went_on.first_readings()[0]->caption, warning_caption);
    EXPECT_EQ(went_on.first_readings()[1]->caption, L"Password");
    EXPECT_EQ(went_on.exit_code, 0u) << explain(went_on);
    EXPECT_TRUE(parcel.extracted()) << explain(went_on);

    privilege_parcel stopped_parcel(FLAG_CHECK_PRIVILEGES);
    run_result stopped = run_sfx(stopped_parcel.program, "/q /t " + quote_argument(stopped_parcel.target),
                                 {when_warning().click(exit_button), password});
    EXPECT_EQ(stopped.exit_code, 0u) << explain(stopped);
    EXPECT_EQ(stopped.first_readings().size(), 1u) << "no password dialog after Exit" << explain(stopped);
    EXPECT_FALSE(exists(stopped_parcel.target + "\\f.txt"));
}

TEST(privilege_warning, an_elevated_administrator_sees_no_warning) {
    privilege_parcel parcel(FLAG_CHECK_PRIVILEGES);
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.quiet_arguments();
    options.token = run_options::start_token::elevated;

    run_result result = run_sfx(options);

    expect_silent_success(result);
    EXPECT_TRUE(parcel.extracted());
}

TEST(privilege_warning, before_nt_6_the_account_decides_even_with_the_full_token) {
    if (!running_under_wine()) GTEST_SKIP() << "needs Wine's per-program Windows version";
    const std::string program_name = "zentrel-nt5-parcel.exe";
    privilege_parcel parcel(FLAG_CHECK_PRIVILEGES, program_name);
    wine_reports_windows_xp xp(program_name);
    ASSERT_TRUE(xp.created());
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.quiet_arguments();
    options.token = run_options::start_token::elevated;
    options.rules = {when_warning().click(exit_button)};

    run_result result = run_sfx(options);

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    EXPECT_EQ(result.first_readings()[0]->caption, warning_caption);
    EXPECT_FALSE(exists(parcel.target + "\\f.txt")) << explain(result);
}

TEST(privilege_warning, parcel_without_the_flag_is_not_checked) {
    privilege_parcel parcel(0);

    run_result result = run_sfx(parcel.program, parcel.quiet_arguments());

    expect_silent_success(result);
    EXPECT_TRUE(parcel.extracted());
}

}  // namespace
}  // namespace zentrel::e2e
