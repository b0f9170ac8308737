// The progress dialog end to end: what a run without /q shows while it checks its own file
// and while it extracts, and what its Cancel does in either phase. The parcels are built on
// the extractor's test build, whose phases wait until the UI driver has read and answered
// their dialog, so that every phase is seen however fast it is. The parcel is padded with
// zeros that only the digest reads and carries megabytes that do not compress, so that a
// phase goes on long enough after it is seen for a Cancel to stop it midway.
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

const std::u16string title = u"Progress Test";
const std::wstring wide_title = L"Progress Test";
// Zero bytes after the extractor's image, before the parcel: only the digest reads them, and
// they make the integrity check last long enough to be seen and cancelled.
constexpr std::size_t padding_size = 32u << 20;
// The file whose extraction is watched and cancelled.
constexpr std::size_t big_size = 48u << 20;

std::wstring file_text(const std::wstring& name) { return L"Decrypting file \"" + name + L"\""; }

// first.txt, big.bin and last.txt, built once per process (building is the slow part).
const std::vector<std::uint8_t>& parcel_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> stub = held_extractor_stub();
        stub.resize(stub.size() + padding_size, 0);
        parcel_options options = quick_options(title);
        options.flags = FLAG_NO_SUMMARY;
        return build_parcel(stub, password_key(u"pw", false), options, [](object_stream_writer& objects) {
            objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|first.txt",
                         memory_content(bytes_of("first")));
            objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|big.bin",
                         memory_content(noise(big_size, 3)));
            objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|last.txt",
                         memory_content(bytes_of("last")));
            objects.end();
        });
    }();
    return bytes;
}

// a.txt, asked about before it is replaced, then big.bin.
std::vector<std::uint8_t> prompt_parcel() {
    parcel_options options = quick_options(title);
    options.flags = FLAG_NO_SUMMARY;
    return build_parcel(held_extractor_stub(), password_key(u"pw", false), options, [](object_stream_writer& objects) {
        objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|a.txt", memory_content(bytes_of("new a")));
        objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|big.bin",
                     memory_content(noise(big_size / 3, 5)));
        objects.end();
    });
}

// The integrity dialog: captioned "Zentrel" (the header, with the title, is read after it).
window_rule when_integrity_dialog() {
    return when_control(progress_bar).caption_is(L"Zentrel").has_text(progress_text, message(MSG_CHECKING_INTEGRITY));
}

window_rule when_extraction_dialog() { return when_control(progress_bar).caption_is(wide_title); }

// Every reading of the progress dialogs, in order.
std::vector<const window_info*> progress_readings(const run_result& result) {
    std::vector<const window_info*> readings;
    for (const window_info& window : result.windows) {
        if (window.control(progress_bar) != nullptr) readings.push_back(&window);
    }
    return readings;
}

const window_info* reading_with(const run_result& result, const std::wstring& caption, const std::wstring& text) {
    for (const window_info* window : progress_readings(result)) {
        if (window->caption == caption && window->text(progress_text) == text) return window;
    }
    return nullptr;
}

void expect_dialog_layout(const window_info& dialog) {
    EXPECT_EQ(dialog.class_name, "#32770");
    const control_info* bar = dialog.control(progress_bar);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->class_name, "msctls_progress32");
    const control_info* cancel = dialog.control(IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text, L"Cancel");
    EXPECT_TRUE(cancel->visible);
    EXPECT_TRUE(cancel->enabled);
}

struct folder_with_parcel {
    scratch_folder folder;
    std::string program = folder / "parcel.exe";
    std::string target = folder / "out";
    explicit folder_with_parcel(const std::vector<std::uint8_t>& bytes) { write_file(program, bytes); }
    std::string arguments() const { return "/p pw /t " + quote_argument(target); }
};

TEST(progress_dialog, shows_the_integrity_check_then_each_file) {
    folder_with_parcel parcel(parcel_bytes());
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.arguments();
    options.rules = {
        when_integrity_dialog().leave_alone(),
        when_extraction_dialog().wait_text(progress_text, file_text(L"big.bin")),
        when_control(progress_bar).repeating().leave_alone(),
    };

    run_result result = run_sfx(options, true);

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    EXPECT_EQ(read_file(parcel.target + "\\big.bin"), noise(big_size, 3));
    EXPECT_EQ(read_file(parcel.target + "\\last.txt"), bytes_of("last"));
    const window_info* integrity = reading_with(result, L"Zentrel", message(MSG_CHECKING_INTEGRITY));
    const window_info* extraction = reading_with(result, wide_title, file_text(L"big.bin"));
    ASSERT_NE(integrity, nullptr) << explain(result);
    ASSERT_NE(extraction, nullptr) << explain(result);
    expect_dialog_layout(*integrity);
    expect_dialog_layout(*extraction);
    // Two dialogs, one per phase: the first closes before the second opens.
    EXPECT_NE(integrity->handle, extraction->handle);
    // The extraction's dialog sits at the bottom centre, 32 pixels above the desktop's
    // bottom; the integrity check's stays at its template position near the top left.
    RECT desktop{};
    GetClientRect(GetDesktopWindow(), &desktop);
    const RECT& placed = extraction->rect;
    EXPECT_EQ(placed.bottom, desktop.bottom - 32) << explain(result);
    EXPECT_LE(std::abs((placed.left + placed.right) - desktop.right), 1) << explain(result);
    EXPECT_LT(integrity->rect.top, desktop.bottom / 2) << explain(result);
    EXPECT_LT(integrity->rect.left, desktop.right / 2) << explain(result);
    // Nothing but progress dialogs: no message box.
    for (const window_info* window : result.first_readings()) {
        EXPECT_NE(window->control(progress_bar), nullptr) << explain(result);
    }
}

TEST(progress_dialog, quiet_mode_shows_nothing) {
    folder_with_parcel parcel(parcel_bytes());
    run_options options;
    options.program = parcel.program;
    options.arguments = "/q " + parcel.arguments();
    options.rules = {when_any_window().expect_nothing_more()};

    run_result result = run_sfx(options, true);

    expect_silent_success(result);
    EXPECT_EQ(read_file(parcel.target + "\\last.txt"), bytes_of("last"));
}

TEST(progress_dialog, cancel_while_extracting_keeps_the_files_written_so_far) {
    folder_with_parcel parcel(parcel_bytes());
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.arguments();
    options.rules = {
        when_extraction_dialog().wait_text(progress_text, file_text(L"big.bin")).click(IDCANCEL),
        when_message(message(MSG_OPERATION_ABORTED)).click(IDOK).expect_nothing_more(),
        when_control(progress_bar).repeating().leave_alone(),
    };

    run_result result = run_sfx(options, true);

    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    std::vector<const window_info*> boxes = result.message_boxes();
    ASSERT_EQ(boxes.size(), 1u) << explain(result);
    EXPECT_EQ(boxes[0]->caption, wide_title);
    EXPECT_EQ(boxes[0]->message_text(), message(MSG_OPERATION_ABORTED));
    // The progress dialog is closed before the message box appears.
    for (const window_info* window : progress_readings(result)) {
        EXPECT_LT(window->seconds, boxes[0]->seconds) << explain(result);
    }
    // first.txt was complete and stays; big.bin was being written under a temporary name,
    // which goes with the cancel: no half-written file remains; last.txt never began.
    EXPECT_EQ(read_file(parcel.target + "\\first.txt"), bytes_of("first"));
    EXPECT_FALSE(exists(parcel.target + "\\big.bin"));
    EXPECT_FALSE(exists(parcel.target + "\\last.txt"));
    EXPECT_EQ(entries_of(parcel.target), (std::vector<std::string>{"first.txt"})) << "a temporary file left behind";
}

TEST(progress_dialog, cancel_while_checking_integrity_extracts_nothing) {
    folder_with_parcel parcel(parcel_bytes());
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.arguments();
    options.rules = {
        when_integrity_dialog().click(IDCANCEL),
        when_message(message(MSG_OPERATION_ABORTED)).click(IDOK).expect_nothing_more(),
    };

    run_result result = run_sfx(options, true);

    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    std::vector<const window_info*> boxes = result.message_boxes();
    ASSERT_EQ(boxes.size(), 1u) << explain(result);
    EXPECT_EQ(boxes[0]->caption, L"Zentrel");
    EXPECT_EQ(boxes[0]->message_text(), message(MSG_OPERATION_ABORTED));
    EXPECT_FALSE(exists(parcel.target + "\\first.txt")) << "nothing is extracted before the check is complete";
}

}  // namespace
}  // namespace zentrel::e2e

namespace zentrel::e2e {
namespace {

// While the overwrite prompt asks, the progress dialog's Cancel is shown greyed; afterwards it
// can be used again.
TEST(progress_dialog, cancel_is_greyed_while_the_overwrite_prompt_asks) {
    folder_with_parcel parcel(prompt_parcel());
    CreateDirectoryA(parcel.target.c_str(), nullptr);
    write_file(parcel.target + "\\a.txt", bytes_of("old a"));

    // The test build pauses after the next file's name, so that the dialog is read again
    // after the prompt however fast that file is written.
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.arguments();
    options.environment.push_back({"ZENTREL_TEST_FILE_PAUSE_MS", std::string("1500")});
    options.rules = {when_control(overwrite_text).click(overwrite_replace)};
    run_result result = run_sfx(options);

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    EXPECT_EQ(read_file(parcel.target + "\\a.txt"), bytes_of("new a"));
    // The readings of the extraction's dialog, in order: greyed while the prompt was open,
    // usable again after it.
    ASSERT_EQ(result.message_boxes().size(), 0u) << explain(result);
    bool greyed = false;
    bool usable_after = false;
    for (const window_info* window : progress_readings(result)) {
        if (window->caption != wide_title) continue;
        const control_info* cancel = window->control(IDCANCEL);
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->visible) << explain(result);
        if (!cancel->enabled) greyed = true;
        if (greyed && cancel->enabled) usable_after = true;
    }
    EXPECT_TRUE(greyed) << explain(result);
    EXPECT_TRUE(usable_after) << explain(result);
}

}  // namespace
}  // namespace zentrel::e2e
