// The overwrite prompt end to end: each answer, its effect on the files after it, and the
// files that are never asked about (replace objects and files that do not exist yet).
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

// Builds a password parcel of five files over an output folder that already holds four of them,
// runs the extractor quietly with window rules that answer each overwrite prompt, then checks the
// prompts' texts and which old files survived. Each overwrite_case lists the answers in order, the
// files the prompt is expected to name, and one letter for each of a.txt, b.txt and c.txt telling
// whether it ends up replaced. A run that cancels adds one more window, the aborted-operation
// message, and ends with exit code 1. A second test checks that a directory standing where a
// replace-object file belongs makes the run fail with a system error.
const std::u16string title = u"Overwrite Test";
// Old files carry this last write time (2001-01-01); replaced ones get the parcel's times.
constexpr std::uint64_t old_write_time = 126227808000000000ull;

// Escape and close_box carry no button id: the rule sends the key or closes the window instead of
// clicking.
enum class answer_kind { button, escape, close_box };

struct answer {
    answer_kind kind;
    int button = 0;
};

// Only button answers need an id, so this shorthand covers them; the Escape and close-box cases
// build an answer directly and leave button at 0.
answer button(int id) { return {answer_kind::button, id}; }

struct overwrite_case {
    const char* name;
    std::vector<answer> answers;   // one per prompt, in order
    std::vector<std::string> asked;  // files the prompt asks about, in order
    std::string replaced;          // for a.txt b.txt c.txt: 'R' replaced, 'K' kept
    // When true, the last answer ends the run: one more reading is expected for the aborted
    // message, and the exit code is 1.
    bool cancelled;
};

class overwrite_test : public ::testing::TestWithParam<overwrite_case> {};

std::string old_content(const std::string& name) { return "old " + name; }
std::string new_content(const std::string& name) { return "new " + name + " from the parcel"; }

// Opens the existing file for writing only to stamp its last write time. Creation and access times
// are passed as null so they are not changed. The 64-bit value is split into the low and high
// 32-bit halves of a FILETIME.
void set_write_time(const std::string& path, std::uint64_t time) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    FILETIME write{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    SetFileTime(file, nullptr, nullptr, &write);
    CloseHandle(file);
}

// a, b and c ask before they replace, d replaces without asking, e does not exist yet. The
// parcel's files are hidden, the old ones are not, so that a kept file shows untouched
// attributes too.
TEST_P(overwrite_test, answers_decide_this_and_later_files) {
    scratch_folder folder;
    const std::string target = folder / "out";
    CreateDirectoryA(target.c_str(), nullptr);
    // Only a to d are made beforehand; e.txt stays absent, so it is extracted without any prompt.
    for (const std::string name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        write_file(target + "\\" + name, bytes_of(old_content(name)));
        set_write_time(target + "\\" + name, old_write_time);
    }
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(title), [](object_stream_writer& objects) {
                   for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
                       std::string path = std::string("User|") + name;
                       // d.txt is the only replace object, so it is never asked about. The other
                       // four are ask objects, but e.txt brings no prompt because it does not
                       // exist yet.
                       objects.file(name[0] == 'd' ? TAG_FILE_REPLACE : TAG_FILE_ASK,
                                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, parcel_times,
                                    std::u16string(path.begin(), path.end()), memory_content(bytes_of(new_content(name))));
                   }
               }));
    std::vector<window_rule> rules;
    // One rule per expected prompt, in order. The last one forbids any further window, unless a
    // cancel follows; then the rule for the aborted message takes that role instead.
    for (std::size_t i = 0; i < GetParam().answers.size(); ++i) {
        const answer& a = GetParam().answers[i];
        window_rule rule = when_control(overwrite_text);
        if (a.kind == answer_kind::button) rule.click(a.button);
        if (a.kind == answer_kind::escape) rule.press_escape();
        if (a.kind == answer_kind::close_box) rule.close();
        if (i + 1 == GetParam().answers.size() && !GetParam().cancelled) rule.expect_nothing_more();
        rules.push_back(rule);
    }
    if (GetParam().cancelled) rules.push_back(when_message(message(MSG_OPERATION_ABORTED)).click(IDOK).expect_nothing_more());

    // Quiet mode does not suppress the prompt.
    run_result result = run_sfx(folder / "parcel.exe", "/q /p pw /t " + quote_argument(target), rules);

    // Example: for "cancel" the rules are the Cancel click and OK on the aborted message, so the
    // exit code is 1 and two readings are expected.
    EXPECT_EQ(result.exit_code, GetParam().cancelled ? 1u : 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    std::vector<const window_info*> windows = result.first_readings();
    // first_readings gives one reading per window shown. Example: skip_then_replace_all asks about
    // a and b only, so it expects two readings, because Replace All settles c without asking.
    ASSERT_EQ(windows.size(), GetParam().asked.size() + (GetParam().cancelled ? 1 : 0)) << explain(result);
    for (std::size_t i = 0; i < GetParam().asked.size(); ++i) {
        const window_info& prompt = *windows[i];
        // The expected question is built as narrow text and widened one character at a time, which
        // holds for the plain ASCII names used here.
        std::string question = "File \"" + GetParam().asked[i] + "\" already exists.";
        EXPECT_EQ(prompt.text(overwrite_text), std::wstring(question.begin(), question.end())) << explain(result);
        EXPECT_EQ(prompt.caption, through_ansi(title));
        EXPECT_EQ(prompt.text(overwrite_replace), L"Replace");
        EXPECT_EQ(prompt.text(overwrite_replace_all), L"Replace All");
        EXPECT_EQ(prompt.text(overwrite_skip), L"Skip");
        EXPECT_EQ(prompt.text(overwrite_skip_all), L"Skip All");
        EXPECT_EQ(prompt.text(IDCANCEL), L"Cancel");
    }
    if (GetParam().cancelled) {
        EXPECT_EQ(windows.back()->message_text(), message(MSG_OPERATION_ABORTED)) << explain(result);
        EXPECT_EQ(windows.back()->caption, through_ansi(title));
    }

    // Only the three asked files vary with the answers; d and e are checked below.
    const char* names[] = {"a.txt", "b.txt", "c.txt"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string path = target + "\\" + names[i];
        entry_state state = state_of(path);
        // 'R' means the parcel's copy, with its write time, its hidden attribute and its content.
        // 'K' means everything is as it was written before the run.
        if (GetParam().replaced[i] == 'R') {
            EXPECT_EQ(state.last_write, parcel_times.last_write) << names[i];
            EXPECT_TRUE(state.attributes & FILE_ATTRIBUTE_HIDDEN) << names[i];
            EXPECT_EQ(read_file(path), bytes_of(new_content(names[i]))) << names[i];
        } else {
            EXPECT_EQ(state.last_write, old_write_time) << names[i];
            EXPECT_FALSE(state.attributes & FILE_ATTRIBUTE_HIDDEN) << names[i];
            EXPECT_EQ(read_file(path), bytes_of(old_content(names[i]))) << names[i];
        }
    }
    // The whole parcel lies in one read chunk; still nothing after a Cancel is carried out: d
    // (replaced without asking otherwise) keeps its old content and e is not made.
    if (GetParam().cancelled) {
        EXPECT_EQ(read_file(target + "\\d.txt"), bytes_of(old_content("d.txt")));
        EXPECT_FALSE(exists(target + "\\e.txt"));
    } else {
        EXPECT_EQ(read_file(target + "\\d.txt"), bytes_of(new_content("d.txt")));
        EXPECT_EQ(read_file(target + "\\e.txt"), bytes_of(new_content("e.txt")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    answers, overwrite_test,
    ::testing::Values(
        overwrite_case{"replace_skip_replace",
                       {button(overwrite_replace), button(overwrite_skip), button(overwrite_replace)},
                       {"a.txt", "b.txt", "c.txt"},
                       "RKR",
                       false},
        overwrite_case{"replace_all", {button(overwrite_replace_all)}, {"a.txt"}, "RRR", false},
        overwrite_case{"skip_all", {button(overwrite_skip_all)}, {"a.txt"}, "KKK", false},
        overwrite_case{"skip_then_replace_all",
                       {button(overwrite_skip), button(overwrite_replace_all)},
                       {"a.txt", "b.txt"},
                       "KRR",
                       false},
        overwrite_case{"replace_then_skip_all",
                       {button(overwrite_replace), button(overwrite_skip_all)},
                       {"a.txt", "b.txt"},
                       "RKK",
                       false},
        overwrite_case{"cancel", {button(IDCANCEL)}, {"a.txt"}, "KKK", true},
        overwrite_case{"escape_is_cancel", {answer{answer_kind::escape}}, {"a.txt"}, "KKK", true},
        overwrite_case{"close_box_is_cancel", {answer{answer_kind::close_box}}, {"a.txt"}, "KKK", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A replace object whose name is taken by a directory cannot be written. The run reports a system
// error with the title as caption, and the directory stays in place.
TEST(overwrite, existing_directory_of_the_file_name_is_a_system_error) {
    scratch_folder folder;
    const std::string target = folder / "out";
    CreateDirectoryA(target.c_str(), nullptr);
    CreateDirectoryA((target + "\\taken").c_str(), nullptr);
    write_file(folder / "parcel.exe",
               make_parcel(password_key(u"pw", false), quick_options(title), [](object_stream_writer& objects) {
                   objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|taken",
                                memory_content(bytes_of("x")));
               }));

    run_result result = run_sfx(folder / "parcel.exe", "/q /p pw /t " + quote_argument(target));

    expect_failure_message(result, MSG_SYSTEM_ERROR, true, through_ansi(title));
    EXPECT_TRUE(is_directory(target + "\\taken"));
}

}  // namespace
}  // namespace zentrel::e2e
