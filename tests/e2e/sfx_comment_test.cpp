// The comment viewer end to end: the header comment before anything else (Continue, Cancel, the
// close box, Esc; skipped with /q; a comment block that does not inflate), what the viewer
// shows for plain text, rich text, broken rich text, embedded zeros and long comments, its
// layout when resized, and comment objects in the middle of the object stream.
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

// Nine characters; the caption checks compare against title + 9.
constexpr char16_t title[] = u"Commented";

std::string target_of(const scratch_folder& folder) { return folder / "out"; }

// A parcel with the header comment and two files; no summary, so that a run without /q shows
// only the viewer (and progress dialogs, which the fixture leaves alone).
std::vector<std::uint8_t> header_comment_parcel(const std::u16string& comment) {
    parcel_options options = quick_options(title);
    options.header_comment = comment;
    options.flags = FLAG_NO_SUMMARY;
    return make_parcel(password_key(u"pw", false), options, [](object_stream_writer& objects) {
        objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|f.txt", memory_content(bytes_of("f")));
    });
}

// quiet adds /q, which skips the header comment; the target is quoted so the folder path may hold
// blanks.
std::string run_arguments(const scratch_folder& folder, bool quiet = false) {
    return std::string(quiet ? "/q " : "") + "/p pw /t " + quote_argument(target_of(folder));
}

// The first reading of the viewer, or null.
const window_info* viewer_of(const run_result& result) {
    // The viewer is the window that holds comment_text; the first reading of each window is enough
    // to find it.
    for (const window_info* window : result.first_readings()) {
        if (window->control(comment_text)) return window;
    }
    return nullptr;
}

// Counts windows rather than readings, so a viewer opened twice gives 2.
int viewer_count(const run_result& result) {
    int count = 0;
    for (const window_info* window : result.first_readings()) {
        if (window->control(comment_text)) ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// How the viewer ends

struct answer_case {
    const char* name;
    // Adds one way of ending the viewer to the rule that matches it.
    std::function<window_rule(window_rule)> answer;
    // Whether f.txt must exist afterwards; only Continue (IDOK) goes on.
    bool continues;
};

class header_comment_answer_test : public ::testing::TestWithParam<answer_case> {};

TEST_P(header_comment_answer_test, only_continue_goes_on_and_every_answer_ends_with_exit_code_0) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", header_comment_parcel(u"Read me first."));

    // The rule matches the window by its comment_text control and applies the case's answer to it.
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder),
                                {GetParam().answer(when_control(comment_text))});

    // Each answer, including Cancel, Esc and the close box, ends the process with 0 and no message
    // box, so declining the comment is not treated as an error.
    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    const window_info* viewer = viewer_of(result);
    ASSERT_NE(viewer, nullptr) << explain(result);
    EXPECT_EQ(viewer_count(result), 1) << explain(result);
    EXPECT_FALSE(viewer->dismissed_by_default) << explain(result);
    EXPECT_TRUE(result.message_boxes().empty()) << explain(result);
    EXPECT_EQ(exists(target_of(folder) + "\\f.txt"), GetParam().continues) << explain(result);
}

INSTANTIATE_TEST_SUITE_P(
    answers, header_comment_answer_test,
    ::testing::Values(answer_case{"continue", [](window_rule rule) { return rule.click(IDOK); }, true},
                      answer_case{"cancel", [](window_rule rule) { return rule.click(IDCANCEL); }, false},
                      answer_case{"close_box", [](window_rule rule) { return rule.close(); }, false},
                      answer_case{"escape", [](window_rule rule) { return rule.press_escape(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// What the viewer shows

struct content_case {
    const char* name;
    std::u16string comment;
    // The control's whole text, line ends aside; none: any text (shown without a crash).
    std::optional<std::wstring> shown;
    // Parts that must each appear somewhere in the shown text.
    std::vector<std::wstring> contains;
    // Checked against WM_GETTEXTLENGTH, which is not cut short the way the text reading is; 0
    // always passes.
    std::size_t least_length = 0;  // of the control's whole text
};

// The text with every "\r\n" and "\r" as "\n": rich edit controls differ in the paragraph
// ends that WM_GETTEXT gives.
std::wstring with_newlines(const std::wstring& text) {
    std::wstring result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r') {
            result += L'\n';
            if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            result += text[i];
        }
    }
    while (!result.empty() && result.back() == L'\n') result.pop_back();
    return result;
}

// A megabyte of text in lines.
std::u16string long_plain_comment() {
    std::u16string text;
    // Stops at the first line that takes the text to 1 << 20 (1048576) units or more; each line is
    // 53 units plus the digits of its number.
    for (int line = 0; text.size() < (1u << 20); ++line) {
        const std::string number = std::to_string(line);
        text += u"Line " + std::u16string(number.begin(), number.end()) +
                u" of a long comment that has to be shown whole.\r\n";
    }
    return text;
}

// Each sentence is 39 units of markup but shows as the 29 characters "Word bold italic more words.
// ", so 262144 units show as roughly 195000 characters; least_length 150000 leaves room below
// that.
std::u16string long_rich_comment() {
    // Wine's rich text reader is slow: a quarter of a megabyte, well beyond the control's
    // default limit, keeps the run short.
    std::u16string text = u"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 ";
    while (text.size() < (1u << 18)) {
        for (int word = 0; word < 20; ++word) text += u"Word {\\b bold} {\\i italic} more words. ";
        text += u"\\par ";
    }
    return text + u"}";
}

class comment_content_test : public ::testing::TestWithParam<content_case> {};

TEST_P(comment_content_test, shown_read_only_under_the_archive_title_and_continue_extracts) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", header_comment_parcel(GetParam().comment));

    run_options options;
    options.program = folder / "parcel.exe";
    options.arguments = run_arguments(folder);
    // The driver's WM_GETTEXT across processes gives at most about 64K characters under Wine;
    // the length of a longer text is asked for here.
    DWORD_PTR length = 0;
    // The length is asked for while the viewer is open, before Continue closes it; it is written
    // through the reference and read after run_sfx returns.
    options.rules = {when_control(comment_text)
                         .call([&](const window_info& viewer) {
                             // SMTO_BLOCK with 5000 ms keeps a hung viewer from stalling the
                             // driver; length stays 0 if the call fails, which fails least_length
                             // for the long cases.
                             SendMessageTimeoutW(GetDlgItem(viewer.handle, comment_text), WM_GETTEXTLENGTH, 0, 0,
                                                 SMTO_BLOCK, 5000, &length);
                         })
                         .click(IDOK)};
    options.timeout_ms = 90000;  // long comments take a while under Wine
    run_result result = run_sfx(options);

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    EXPECT_TRUE(exists(target_of(folder) + "\\f.txt")) << explain(result);
    const window_info* viewer = viewer_of(result);
    ASSERT_NE(viewer, nullptr) << explain(result);
    EXPECT_EQ(viewer->caption, std::wstring(title, title + 9));
    const control_info* text = viewer->control(comment_text);
    // A rich edit control is used for plain text as well, which is why plain comments must come
    // through with their braces and backslashes.
    EXPECT_EQ(text->class_name, "RichEdit20A");
    EXPECT_TRUE(text->style & ES_READONLY) << "the comment can be edited";
    EXPECT_TRUE(text->style & ES_MULTILINE);
    // least_length is 0 for the short cases, so only the two long comments are checked here.
    EXPECT_GE(length, GetParam().least_length) << "the comment was cut short";
    const std::wstring shown = with_newlines(text->text);
    if (GetParam().shown) {
        EXPECT_EQ(shown, *GetParam().shown);
    }
    for (const std::wstring& part : GetParam().contains) {
        // On failure only the text's size and its last 80 characters are printed, since the whole
        // text may be a megabyte.
        EXPECT_NE(shown.find(part), std::wstring::npos)
            << "missing " << to_utf8(part) << " in " << shown.size() << " characters ending with "
            << to_utf8(shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 80)));
    }
}

// Only a comment opening with "{\rtf" is read as rich text ("{\rtx1" shows as typed); the
// embedded-zero case gives its length 14 (7 + the zero + 6) explicitly so that the u16string keeps
// the zero and the text after it.
INSTANTIATE_TEST_SUITE_P(
    comments, comment_content_test,
    ::testing::Values(
        content_case{"plain_text_as_is", u"Read me first.\r\nThen the {braces} and \\rtf stay.",
                     L"Read me first.\nThen the {braces} and \\rtf stay.", {}},
        content_case{"braces_that_are_no_rtf", u"{\\rtx1 not rich}", L"{\\rtx1 not rich}", {}},
        content_case{"rich_text_without_its_markup",
                     u"{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Plain \\b bold\\b0  and \\i italic\\i0 ."
                     u"\\par Second paragraph.\\par}",
                     L"Plain bold and italic.\nSecond paragraph.", {}},
        content_case{"embedded_zero_ends_the_text", std::u16string(u"Visible\0hidden", 14), L"Visible", {}},
        content_case{"empty_comment", u"", L"", {}},
        content_case{"broken_rich_text", u"{\\rtf1 {\\b unclosed {{{ \\'zz \\u-99999 \\bin99999999 tail", std::nullopt, {}},
        content_case{"rich_text_header_alone", u"{\\rtf", std::nullopt, {}},
        content_case{"long_plain_text", long_plain_comment(), std::nullopt, {L"Line 0 of"}, 1u << 20},
        content_case{"long_rich_text", long_rich_comment(), std::nullopt, {L"Word bold italic"}, 150000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Layout

RECT rect_in(HWND dialog, HWND control) {
    // Screen coordinates from GetWindowRect are mapped into the dialog's client coordinates; the
    // RECT is passed as its two corner points.
    RECT rect;
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Cancel keeps its size 8 pixels from the bottom right corner, Continue sits 16 pixels to its
// left, the text fills the rest above the buttons.
void expect_layout(HWND dialog, const char* when) {
    RECT client;
    GetClientRect(dialog, &client);
    const int w = client.right;
    const int h = client.bottom;
    RECT cancel = rect_in(dialog, GetDlgItem(dialog, IDCANCEL));
    RECT proceed = rect_in(dialog, GetDlgItem(dialog, IDOK));
    RECT text = rect_in(dialog, GetDlgItem(dialog, comment_text));
    const int bw = cancel.right - cancel.left;
    const int bh = cancel.bottom - cancel.top;
    EXPECT_EQ(cancel.right, w - 8) << when;
    EXPECT_EQ(cancel.bottom, h - 8) << when;
    EXPECT_EQ(proceed.left, w - 2 * bw - 24) << when;
    EXPECT_EQ(proceed.top, cancel.top) << when;
    EXPECT_EQ(proceed.right - proceed.left, bw) << when;
    EXPECT_EQ(proceed.bottom - proceed.top, bh) << when;
    EXPECT_EQ(text.left, 8) << when;
    EXPECT_EQ(text.top, 8) << when;
    EXPECT_EQ(text.right, w - 8) << when;
    EXPECT_EQ(text.bottom - text.top, (h - bh - 8) - 18) << when;
}

TEST(comment_viewer, lays_out_its_controls_when_opened_and_when_resized) {
    scratch_folder folder;
    write_file(folder / "parcel.exe", header_comment_parcel(u"Resize me."));
    bool checked = false;

    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder),
                                {when_control(comment_text)
                                     .call([&](const window_info& viewer) {
                                         expect_layout(viewer.handle, "when opened");
                                         // The outer size is set; the client area is smaller by
                                         // the frame, hence the looser check on its width below.
                                         SetWindowPos(viewer.handle, nullptr, 0, 0, 700, 520,
                                                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                                         // Gives the viewer's process time to handle the resize
                                         // and move its controls before they are measured again.
                                         Sleep(200);
                                         RECT client;
                                         GetClientRect(viewer.handle, &client);
                                         EXPECT_GT(client.right, 600);
                                         expect_layout(viewer.handle, "after resizing");
                                         checked = true;
                                     })
                                     .click(IDOK)});

    // checked shows the call ran at all, since its EXPECTs would otherwise never be evaluated.
    EXPECT_TRUE(checked) << explain(result);
    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(exists(target_of(folder) + "\\f.txt")) << explain(result);
}

// ---------------------------------------------------------------------------------------
// The header comment block

TEST(header_comment, skipped_with_quiet_switch_even_when_it_would_not_inflate) {
    scratch_folder folder;
    parcel_options options = quick_options(title);
    options.header_comment = u"Never shown.";
    // An unread block with a wrong count does no harm: with /q the comment is skipped, whereas
    // without /q the same override fails as count_too_small.
    options.comment_units_override = 3;  // the text inflates to more than 3 units
    write_file(folder / "parcel.exe", make_parcel(password_key(u"pw", false), options, [](object_stream_writer& objects) {
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|f.txt",
                                memory_content(bytes_of("f")));
               }));

    expect_silent_success(run_sfx(folder / "parcel.exe", run_arguments(folder, true)));

    EXPECT_EQ(read_file(target_of(folder) + "\\f.txt"), bytes_of("f"));
}

struct corrupt_case {
    const char* name;
    std::function<void(parcel_options&, std::vector<std::uint8_t>&)> spoil;
};

class corrupt_comment_test : public ::testing::TestWithParam<corrupt_case> {};

TEST_P(corrupt_comment_test, ends_with_invalid_description_before_anything_else) {
    scratch_folder folder;
    parcel_options options = quick_options();
    options.header_comment = u"A comment long enough to be spoilt in the middle of its data.";
    std::vector<std::uint8_t> ignored;
    // spoil runs twice: first with an empty byte vector, where only option changes take effect and
    // byte spoilers return at once, then on the built parcel, where only byte changes matter.
    GetParam().spoil(options, ignored);
    std::vector<std::uint8_t> parcel =
        make_parcel(password_key(u"pw", false), options, [](object_stream_writer& objects) {
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|f.txt",
                         memory_content(bytes_of("f")));
        });
    GetParam().spoil(options, parcel);
    write_file(folder / "parcel.exe", parcel);

    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder));

    expect_failure_message(result, MSG_INVALID_DESCRIPTION);
    EXPECT_FALSE(exists(target_of(folder) + "\\f.txt"));
}

// The comment block follows the 58-byte header of a parcel without title.
constexpr std::size_t comment_block_after_header = 58;

INSTANTIATE_TEST_SUITE_P(
    blocks, corrupt_comment_test,
    ::testing::Values(
        corrupt_case{"count_too_small",
                     [](parcel_options& options, std::vector<std::uint8_t>&) { options.comment_units_override = 5; }},
        corrupt_case{"damaged_data",
                     [](parcel_options&, std::vector<std::uint8_t>& parcel) {
                         if (parcel.empty()) return;
                         const std::size_t block = header_offset_of(parcel) + comment_block_after_header;
                         const std::uint32_t length = get_u32(parcel, block + 4);
                         // The data starts at block + 8; starting i at 4 and stopping before
                         // length - 2 leaves its first 4 and last 2 bytes intact, so a 40-byte
                         // block has bytes 4 to 37 flipped.
                         for (std::size_t i = 4; i + 2 < length; ++i) parcel.at(block + 8 + i) ^= 0x5A;
                         reseal(parcel);
                     }},
        corrupt_case{"truncated_data", [](parcel_options&, std::vector<std::uint8_t>& parcel) {
                         if (parcel.empty()) return;
                         // K shortened: the stream ends early and the rest is taken as encrypted data.
                         const std::size_t block = header_offset_of(parcel) + comment_block_after_header;
                         // Halving the stored length leaves the declared data shorter than the
                         // comment, while the bytes after it stay in place.
                         put_u32(parcel, block + 4, get_u32(parcel, block + 4) / 2);
                         reseal(parcel);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Comment objects

struct object_case {
    const char* name;
    bool quiet;
    bool continues;
};

class comment_object_test : public ::testing::TestWithParam<object_case> {};

struct progress_search {
    // Process id of the viewer, filled in by progress_windows.
    DWORD process;
    int windows;
    int visible;
};

// Skips windows of other processes and windows without a progress bar; it always returns TRUE so
// that enumeration covers every top-level window.
BOOL CALLBACK count_progress_window(HWND window, LPARAM parameter) {
    progress_search* search = reinterpret_cast<progress_search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search->process || !GetDlgItem(window, progress_bar)) return TRUE;
    ++search->windows;
    if (IsWindowVisible(window)) ++search->visible;
    return TRUE;
}

// The top-level windows of the viewer's process that hold a progress bar.
progress_search progress_windows(HWND viewer) {
    // Zero counts to start from; the process id is filled in on the next line.
    progress_search search{0, 0, 0};
    GetWindowThreadProcessId(viewer, &search.process);
    EnumWindows(count_progress_window, reinterpret_cast<LPARAM>(&search));
    return search;
}

TEST_P(comment_object_test, shown_between_files_and_cancel_keeps_what_was_written) {
    scratch_folder folder;
    parcel_options options = quick_options(title);
    options.flags = FLAG_NO_SUMMARY;
    write_file(folder / "parcel.exe", make_parcel(password_key(u"pw", false), options, [](object_stream_writer& objects) {
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|before.txt",
                                memory_content(bytes_of("before")));
                   objects.comment(u"{\\rtf1\\ansi Halfway {\\b note}.\\par}");
                   objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|after.txt",
                                memory_content(bytes_of("after")));
               }));

    // -1 shows the viewer's rule never ran, since progress_windows always returns counts of 0 or
    // more.
    progress_search beside_viewer{0, -1, -1};
    run_result result = run_sfx(folder / "parcel.exe", run_arguments(folder, GetParam().quiet),
                                {when_control(comment_text)
                                     .call([&](const window_info& viewer) {
                                         // Counted while the viewer is open, which is the moment
                                         // the progress dialog must be hidden.
                                         beside_viewer = progress_windows(viewer.handle);
                                     })
                                     .click(GetParam().continues ? IDOK : IDCANCEL)});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    EXPECT_TRUE(result.message_boxes().empty()) << explain(result);
    const window_info* viewer = viewer_of(result);
    ASSERT_NE(viewer, nullptr) << explain(result);
    EXPECT_EQ(viewer_count(result), 1) << explain(result);
    EXPECT_EQ(viewer->caption, std::wstring(title, title + 9));
    // The rich text's markup is stripped, leaving "Halfway note.".
    EXPECT_EQ(with_newlines(viewer->text(comment_text)), L"Halfway note.");
    // The extraction's progress dialog exists (not with /q) but is hidden behind the comment.
    EXPECT_EQ(beside_viewer.windows, GetParam().quiet ? 0 : 1);
    EXPECT_EQ(beside_viewer.visible, 0) << "the progress dialog stays visible over the comment";
    // before.txt is written ahead of the comment whatever the answer, so a Cancel keeps it;
    // after.txt exists only when Continue is clicked.
    EXPECT_EQ(read_file(target_of(folder) + "\\before.txt"), bytes_of("before"));
    EXPECT_EQ(exists(target_of(folder) + "\\after.txt"), GetParam().continues) << explain(result);
}

INSTANTIATE_TEST_SUITE_P(answers, comment_object_test,
                         ::testing::Values(object_case{"quiet_continue", true, true},
                                           object_case{"quiet_cancel", true, false},
                                           object_case{"continue", false, true},
                                           object_case{"cancel", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel::e2e
