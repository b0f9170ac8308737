// The summary that ends a run without /q, and the about box of /h: the figures and the
// template the header asks for, the runs that show no summary, Esc and the close box that
// do not end either dialog, and "Web Site>", which opens the site (under Wine the navigation
// shows nothing) and ends the run with exit code 0.
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

constexpr int summary_web_site = 5890;
constexpr int about_help_line = 5510;
constexpr int about_usage_line = 5520;
constexpr int about_web_site = 5890;
const std::wstring thanks = L"Thank you for using Velmora!";

// A parcel whose files hold `bytes` bytes in all: d\data.bin with them and d\sub\empty.txt
// without any. With /t out the run creates out, d and sub, and decrypts two files.
std::vector<std::uint8_t> counted_parcel(std::uint32_t bytes, std::uint32_t flags, std::u16string title = u"Counted") {
    parcel_options options = quick_options(std::move(title));
    options.flags = flags;
    return make_parcel(password_key(u"pw", false), options, [bytes](object_stream_writer& objects) {
        objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|d");
        objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|d\\data.bin",
                     memory_content(noise(bytes, bytes + 1)));
        objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|d\\sub\\empty.txt", empty_content());
    });
}

std::string run_arguments(const scratch_folder& folder) { return "/p pw /t " + quote_argument(folder / "out"); }

// The one summary of a run, or null.
const window_info* summary_of(const run_result& result) {
    const window_info* summary = nullptr;
    for (const window_info* window : result.first_readings()) {
        if (window->control(summary_cipher) != nullptr) {
            EXPECT_EQ(summary, nullptr) << "two summaries" << explain(result);
            summary = window;
        }
    }
    return summary;
}

struct figures_case {
    const char* name;
    std::uint32_t bytes;
    const wchar_t* kilobytes;
};

class summary_figures_test : public ::testing::TestWithParam<figures_case> {};

TEST_P(summary_figures_test, shows_cipher_counters_and_rounded_kilobytes) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", counted_parcel(GetParam().bytes, 0));

    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder), {when_control(summary_cipher).click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    const window_info* summary = summary_of(result);
    ASSERT_NE(summary, nullptr) << explain(result);
    EXPECT_EQ(summary->caption, L"Counted");
    EXPECT_EQ(summary->text(summary_cipher), L"DES");
    EXPECT_EQ(summary->text(summary_directories), L"3");
    EXPECT_EQ(summary->text(summary_files), L"2");
    EXPECT_EQ(summary->text(summary_kilobytes), GetParam().kilobytes);
    // The plain template: no thanks and no web button.
    EXPECT_EQ(summary->control(summary_web_site), nullptr) << explain(result);
    EXPECT_FALSE(summary->contains_text(thanks)) << explain(result);
    EXPECT_EQ(read_file(folder / "out\\d\\data.bin").size(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(totals, summary_figures_test,
                         ::testing::Values(figures_case{"nothing", 0, L"0"}, figures_case{"one_byte", 1, L"1"},
                                           figures_case{"half_rounds_down", 1536, L"1"},
                                           figures_case{"above_half_rounds_up", 1537, L"2"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(summary, second_template_thanks_and_offers_the_web_site) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", counted_parcel(2048, FLAG_SECOND_SUMMARY, u"Übersicht Ω"));

    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder), {when_control(summary_cipher).click(IDOK)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    const window_info* summary = summary_of(result);
    ASSERT_NE(summary, nullptr) << explain(result);
    // Set through the UTF-16 window calls: the title arrives whole.
    EXPECT_EQ(summary->caption, L"Übersicht Ω");
    EXPECT_EQ(summary->text(summary_kilobytes), L"2");
    EXPECT_TRUE(summary->contains_text(thanks)) << explain(result);
    EXPECT_TRUE(summary->contains_text(L"https://www.zentrel.org/")) << explain(result);
    const control_info* web = summary->control(summary_web_site);
    ASSERT_NE(web, nullptr) << explain(result);
    EXPECT_EQ(web->text, L"Web Site>");
    EXPECT_TRUE(web->enabled);
}

TEST(summary, web_site_button_ends_the_run) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", counted_parcel(10, FLAG_SECOND_SUMMARY));

    run_result result =
        run_sfx(folder / "parcel.exe", run_arguments(folder), {when_control(summary_cipher).click(summary_web_site)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_NE(summary_of(result), nullptr) << explain(result);
    EXPECT_EQ(result.message_boxes().size(), 0u) << explain(result);
}

TEST(summary, not_shown_with_the_no_summary_flag) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", counted_parcel(10, FLAG_NO_SUMMARY | FLAG_SECOND_SUMMARY));

    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder));

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    EXPECT_EQ(summary_of(result), nullptr) << explain(result);
    EXPECT_EQ(read_file(folder / "out\\d\\data.bin").size(), 10u);
}

TEST(summary, not_shown_in_quiet_mode) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", counted_parcel(10, FLAG_SECOND_SUMMARY));

    expect_silent_success(run_sfx(folder / "parcel.exe", "/q " + run_arguments(folder)));

    EXPECT_EQ(read_file(folder / "out\\d\\data.bin").size(), 10u);
}

// Esc and the close message (Alt+F4) both stand for Cancel, which a dialog that ends only
// through its buttons ignores: it is still open afterwards, and OK then ends the run.
window_rule ignores_cancel_then_ok(int control, bool& still_open) {
    auto check_open = [&still_open](const window_info& window) {
        still_open = still_open && IsWindow(window.handle) && IsWindowVisible(window.handle);
    };
    return when_control(control)
        .press_escape()
        .pause(400)
        .call(check_open)
        .close()
        .pause(400)
        .call(check_open)
        .click(IDOK);
}

TEST(summary, escape_and_close_are_ignored) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", counted_parcel(10, FLAG_SECOND_SUMMARY));
    bool still_open = true;

    run_result result =
        run_sfx(folder / "parcel.exe", run_arguments(folder), {ignores_cancel_then_ok(summary_cipher, still_open)});

    EXPECT_TRUE(still_open) << explain(result);
    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
}

// ---------------------------------------------------------------------------------------
// The about box of /h and /?

TEST(about_box, escape_and_close_are_ignored) {
    scratch_folder folder;
    write_file(folder / "setup.exe", extractor_stub());
    bool still_open = true;

    run_result result = run_sfx(folder / "setup.exe", "/h", {ignores_cancel_then_ok(about_help_line, still_open)});

    EXPECT_TRUE(still_open) << explain(result);
    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
}

TEST(about_box, names_the_maker_and_offers_the_web_site) {
    scratch_folder folder;
    write_file(folder / "setup.exe", extractor_stub());

    run_result result = run_sfx(folder / "setup.exe", "/?", {when_control(about_help_line).click(about_web_site)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_EQ(result.first_readings().size(), 1u) << explain(result);
    const window_info& about = *result.first_readings()[0];
    EXPECT_TRUE(about.contains_text(L"Zentrel self-extracting executable.")) << explain(result);
    EXPECT_TRUE(about.contains_text(L"https://www.zentrel.org/")) << explain(result);
    EXPECT_TRUE(about.contains_text(L"/k\tSet key file.")) << explain(result);
    EXPECT_EQ(about.text(about_usage_line), L"Setup [/q] [/p password] [/t directory]");
    const control_info* web = about.control(about_web_site);
    ASSERT_NE(web, nullptr) << explain(result);
    EXPECT_TRUE(web->enabled);
}

}  // namespace
}  // namespace zentrel::e2e
