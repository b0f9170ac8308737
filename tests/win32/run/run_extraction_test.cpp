// The run's extraction (the extraction rules over the Win32 file system with the run's host)
// driven through the real object parser: object streams built with the builder's writer are
// fed as plaintext (no cipher involved) into a scratch target directory, and the test checks
// what ends up on disk and in the counters. The overwrite prompt is the
// real dialog from this program's resources, answered by a thread that clicks its buttons.
#include "win32/run/run_extraction.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/objects/object_stream.h"
#include "tests/win32/scratch_folder.h"
#include "tests/win32/test_thread.h"
#include "tools/builder/object_stream_writer.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/overwrite_prompt.h"
#include "win32/dialogs/overwrite_prompt_ids.h"
#include "win32/run/run_state.h"

namespace zentrel {
namespace {

using testing_support::host_attributes;
using testing_support::is_host_directory;
using testing_support::narrow;
using testing_support::read_host_file;
using testing_support::scratch_folder;
using testing_support::test_lock;
using testing_support::test_mutex;
using testing_support::test_thread;
using testing_support::write_host_file;

// Whole seconds, so that no file system rounds them.
constexpr file_times sample_times{124000000000000000ull, 125000000000000000ull, 126000000000000000ull};

// Fills size bytes from a linear congruential step on seed, keeping bits 16 to 23 of each new
// state, so equal arguments always give equal content. For example, seed 0 steps to 12345, and
// 12345 >> 16 is 0, so the first byte is 0.
std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> data(size);
    for (auto& byte : data) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    return data;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }
std::string text_of(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Joins the two 32-bit halves into one 100-nanosecond count, the form that file_times and
// sample_times use. For example, high 1 and low 2 give 0x100000002.
std::uint64_t as_u64(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

struct host_times {
    std::uint64_t last_access = 0;
    std::uint64_t last_write = 0;
};

// Returns zeros when the attributes cannot be read, so a missing file fails the time checks
// instead of throwing.
host_times times_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
    return {as_u64(data.ftLastAccessTime), as_u64(data.ftLastWriteTime)};
}

void set_host_write_time(const std::wstring& path, std::uint64_t value) {
    // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs, and share mode 0 keeps other openers
    // out while the time is set.
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME time{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
    // Passing null for the creation and access times leaves them unchanged, so only the last write
    // time moves.
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
}

// Answers the overwrite prompts of this process, one scripted answer each (Cancel once the
// script is used up), and keeps the caption and question of every prompt it saw.
class prompt_answerer {
public:
    // The answers are moved in before worker_ starts, because worker_ is declared last and is
    // therefore built last.
    explicit prompt_answerer(std::vector<int> answers) : answers_(std::move(answers)), worker_([this] { run(); }) {}
    // Members are destroyed in reverse order, so worker_ is joined before the vectors and the
    // mutex that run() uses go away.
    ~prompt_answerer() { stop_ = true; }  // worker_ then waits for the answering thread
    prompt_answerer(const prompt_answerer&) = delete;
    prompt_answerer& operator=(const prompt_answerer&) = delete;

    // Both getters return copies taken under the lock, because the answering thread may still be
    // appending.
    std::vector<std::wstring> questions() {
        test_lock lock(mutex_);
        return questions_;
    }
    std::vector<std::wstring> captions() {
        test_lock lock(mutex_);
        return captions_;
    }

private:
    // Callback for EnumWindows. It stops the enumeration by returning FALSE at the first visible
    // window of this process with the standard dialog class "#32770". Checking the process ignores
    // other programs' dialogs, and checking visibility avoids answering a dialog before it is
    // shown.
    static BOOL CALLBACK find_prompt(HWND window, LPARAM result) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t class_name[16] = {};
        // A longer class name is truncated to 15 characters and so cannot match the dialog class.
        GetClassNameW(window, class_name, 16);
        if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::wcscmp(class_name, L"#32770") == 0) {
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        }
        return TRUE;
    }

    static std::wstring text_of_window(HWND window) {
        wchar_t text[512] = {};
        // Text longer than 511 characters is cut off, which is more than enough for the caption
        // and the question.
        GetWindowTextW(window, text, 512);
        return text;
    }

    // Records what the prompt showed, then clicks the next scripted button. Once the script runs
    // out, it clicks IDCANCEL.
    void answer(HWND prompt) {
        int id = IDCANCEL;
        {
            test_lock lock(mutex_);
            captions_.push_back(text_of_window(prompt));
            questions_.push_back(text_of_window(GetDlgItem(prompt, IDC_OVERWRITE_TEXT)));
            if (next_ < answers_.size()) id = answers_[next_++];
        }
        // Posting instead of sending keeps this thread from blocking on the dialog's own message
        // loop. The lParam carries the button's handle, as a real click does.
        PostMessageW(prompt, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(prompt, id)));
        while (!stop_ && IsWindow(prompt)) Sleep(5);
    }

    // Polls for a prompt every 10 ms until the destructor raises stop_.
    void run() {
        while (!stop_) {
            HWND prompt = nullptr;
            EnumWindows(find_prompt, reinterpret_cast<LPARAM>(&prompt));
            if (prompt) {
                answer(prompt);
            } else {
                Sleep(10);
            }
        }
    }

    // The scripted button ids. next_ indexes the one to use for the next prompt and is guarded by
    // mutex_.
    std::vector<int> answers_;
    std::size_t next_ = 0;
    std::vector<std::wstring> questions_;
    std::vector<std::wstring> captions_;
    test_mutex mutex_;
    std::atomic<bool> stop_{false};
    test_thread worker_;  // last: starts once everything it uses is made
};

class run_extraction_test : public testing::Test {
protected:
    void SetUp() override {
        // The expected caption "Handler test" shows that archive_title becomes the prompt's
        // caption.
        instance = GetModuleHandleW(nullptr);  // the prompt's template and texts are linked in
        std::wcscpy(archive_title, L"Handler test");
        // The trailing backslash makes target_dir a directory prefix, and "User|" paths land under
        // it, as the at() checks show.
        std::string target = narrow(folder.path().wstring()) + "\\";
        // A strict less-than leaves room for the terminating zero that strcpy writes.
        ASSERT_LT(target.size(), sizeof target_dir);
        std::strcpy(target_dir, target.c_str());
        // The counters and cancel_flag are reset here, and some tests call SetUp again between
        // cases to do so. folder stays the same scratch directory throughout, so those tests
        // delete what each case made.
        counts.directories_created = 0;
        counts.files_decrypted = 0;
        counts.bytes_written = 0;
        cancel_flag = 0;
    }
    // Empties target_dir so that no later use still points into a scratch folder.
    void TearDown() override { target_dir[0] = 0; }

    // Builds an object stream and feeds it to a fresh parser in runs of chunk bytes, as the
    // decryption stream does after the parser's reset, into a fresh extraction (the overwrite
    // prompt's answers start afresh with each run).
    void extract(const std::function<void(object_stream_writer&)>& build, std::size_t chunk = 16384) {
        // plaintext collects the bytes the writer produces, and the parser then reads them back
        // from it.
        memory_sink plaintext;
        object_stream_writer objects(plaintext);
        build(objects);
        // A new extraction for each call is what makes an earlier Replace all or Skip all be
        // forgotten.
        run_extraction extraction;
        auto parser = std::make_unique<object_parser>(extraction.handler());
        parser->reset();
        // Cuts the stream into pieces of chunk bytes, with the last piece shorter. For example, 10
        // bytes with chunk 4 go in as 4, 4 and 2.
        for (std::size_t offset = 0; offset < plaintext.bytes.size(); offset += chunk) {
            std::size_t count = std::min(chunk, plaintext.bytes.size() - offset);
            parser->feed(plaintext.bytes.data() + offset, count);
        }
        // Runs only after the last piece has been fed.
        parser->check_end();
    }

    std::wstring at(const std::wstring& relative) const { return folder / relative; }

    scratch_folder folder;
};

TEST_F(run_extraction_test, directories_are_made_with_their_missing_parents_and_attributes) {
    extract([](object_stream_writer& objects) {
        objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|d1");
        // The count of 4 means the missing d2 is made and counted as well as d1, d3 and hidden.
        objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|d1\\d2\\d3");  // d2 is missing
        objects.directory(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, u"User|hidden");
        objects.end();
    });
    EXPECT_TRUE(is_host_directory(at(L"d1")));
    EXPECT_TRUE(is_host_directory(at(L"d1\\d2")));
    EXPECT_TRUE(is_host_directory(at(L"d1\\d2\\d3")));
    EXPECT_TRUE(is_host_directory(at(L"hidden")));
    EXPECT_NE(host_attributes(at(L"hidden")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // Only the flags given for each directory are applied, so d1 gets no hidden flag from its
    // sibling.
    EXPECT_EQ(host_attributes(at(L"d1")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(counts.directories_created, 4u);
    EXPECT_EQ(counts.files_decrypted, 0u);
}

TEST_F(run_extraction_test, an_existing_directory_is_left_alone_and_not_counted) {
    ASSERT_TRUE(CreateDirectoryW(at(L"exists").c_str(), nullptr));
    extract([](object_stream_writer& objects) {
        objects.directory(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, u"User|exists");
        objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|exists\\");  // with a trailing backslash too
        objects.end();
    });
    // The existing directory keeps its attributes, so the hidden flag from the stream is not
    // applied to it.
    EXPECT_EQ(host_attributes(at(L"exists")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(counts.directories_created, 0u);
}

TEST_F(run_extraction_test, files_get_their_content_times_and_attributes) {
    // At the default chunk of 16384, the 40000 bytes of content are spread over three feeds
    // (16384, 16384 and 7232) plus the stream's framing.
    const std::vector<std::uint8_t> big = noise(40000, 7);  // several 16384-byte pieces
    extract([&](object_stream_writer& objects) {
        objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|out");
        objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, sample_times,
                     u"User|out\\big.bin", memory_content(big));
        objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_READONLY, sample_times, u"User|out\\small.txt",
                     memory_content(bytes_of("hello")));
        objects.end();
    });
    // Times first: reading a file may move its access time.
    for (const wchar_t* name : {L"out\\big.bin", L"out\\small.txt"}) {
        host_times times = times_of(at(name));
        EXPECT_EQ(times.last_write, sample_times.last_write) << name;
        EXPECT_EQ(times.last_access, sample_times.last_access) << name;
    }
    DWORD big_attributes = host_attributes(at(L"out\\big.bin"));
    EXPECT_NE(big_attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(big_attributes & FILE_ATTRIBUTE_ARCHIVE, 0u);
    // Only the listed flags are set, and big.bin is not given READONLY.
    EXPECT_EQ(big_attributes & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_NE(host_attributes(at(L"out\\small.txt")) & FILE_ATTRIBUTE_READONLY, 0u);

    EXPECT_EQ(read_host_file(at(L"out\\big.bin")), text_of(big));
    EXPECT_EQ(read_host_file(at(L"out\\small.txt")), "hello");
    EXPECT_EQ(counts.directories_created, 1u);
    EXPECT_EQ(counts.files_decrypted, 2u);
    // 40000 from big.bin plus 5 from "hello".
    EXPECT_EQ(counts.bytes_written, 40005u);
}

TEST_F(run_extraction_test, the_result_does_not_depend_on_how_the_input_is_cut) {
    const std::vector<std::uint8_t> content = noise(20000, 3);
    // Chunks of 1 and 7 split every header and length field. 4099 is not a divisor of the stream's
    // framing.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4099}}) {
        SCOPED_TRACE(chunk);
        // Resets the counters for each cut size, because folder is shared across iterations.
        SetUp();
        extract(
            [&](object_stream_writer& objects) {
                objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|cut\\data.bin",
                             memory_content(content));
                objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|cut\\empty", empty_content());
                objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|cut\\sub");
            },
            chunk);
        EXPECT_EQ(read_host_file(at(L"cut\\data.bin")), text_of(content));
        EXPECT_EQ(read_host_file(at(L"cut\\empty")), "");
        EXPECT_TRUE(is_host_directory(at(L"cut\\sub")));
        // Two directories: cut is made implicitly for data.bin, and sub is made explicitly.
        EXPECT_EQ(counts.directories_created, 2u);
        EXPECT_EQ(counts.files_decrypted, 2u);
        // The empty file adds 0, so only data.bin's 20000 bytes count.
        EXPECT_EQ(counts.bytes_written, 20000u);
        // Removes the files and sub before cut, because RemoveDirectoryW only removes an empty
        // directory. The next cut size then has to create everything again.
        RemoveDirectoryW(at(L"cut\\sub").c_str());
        DeleteFileW(at(L"cut\\data.bin").c_str());
        DeleteFileW(at(L"cut\\empty").c_str());
        RemoveDirectoryW(at(L"cut").c_str());
    }
}

TEST_F(run_extraction_test, an_empty_file_is_created_stamped_and_given_its_attributes) {
    extract([](object_stream_writer& objects) {
        objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_HIDDEN, sample_times, u"User|empty.txt", empty_content());
        objects.end();
    });
    // Even with no content, the file is created, stamped and given its attributes.
    EXPECT_EQ(times_of(at(L"empty.txt")).last_write, sample_times.last_write);
    EXPECT_NE(host_attributes(at(L"empty.txt")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(read_host_file(at(L"empty.txt")), "");
    EXPECT_EQ(counts.files_decrypted, 1u);
    EXPECT_EQ(counts.bytes_written, 0u);
}

TEST_F(run_extraction_test, a_file_in_a_missing_chain_makes_and_counts_each_directory) {
    extract([](object_stream_writer& objects) {
        objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|p\\q\\r.txt",
                     memory_content(bytes_of("deep")));
        objects.end();
    });
    EXPECT_TRUE(is_host_directory(at(L"p")));
    EXPECT_TRUE(is_host_directory(at(L"p\\q")));
    EXPECT_EQ(read_host_file(at(L"p\\q\\r.txt")), "deep");
    // p and q are both made and counted while the file's path is prepared.
    EXPECT_EQ(counts.directories_created, 2u);
}

TEST_F(run_extraction_test, replace_files_overwrite_an_existing_file_without_asking) {
    write_host_file(at(L"old.txt"), "old content that is longer than the new one");
    // With an empty script, any prompt would be answered Cancel and recorded, so an empty
    // questions() proves that no prompt appeared.
    prompt_answerer answerer({});
    extract([](object_stream_writer& objects) {
        objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|old.txt",
                     memory_content(bytes_of("new")));
        objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|old.txt",
                     memory_content(bytes_of("newer")));
        objects.end();
    });
    // The second write replaces the first, and the longer old content leaves no tail behind.
    EXPECT_EQ(read_host_file(at(L"old.txt")), "newer");
    EXPECT_TRUE(answerer.questions().empty());
    EXPECT_EQ(counts.files_decrypted, 2u);
    // 3 bytes for "new" plus 5 for "newer". Both writes count even though only the last remains.
    EXPECT_EQ(counts.bytes_written, 8u);
}

TEST_F(run_extraction_test, a_file_over_an_existing_directory_fails) {
    ASSERT_TRUE(CreateDirectoryW(at(L"adir").c_str(), nullptr));
    // The stream has no end() because the failure is expected while the first file is being
    // written.
    EXPECT_THROW(extract([](object_stream_writer& objects) {
                     objects.file(TAG_FILE_REPLACE, 0, sample_times, u"User|adir", memory_content(bytes_of("x")));
                 }),
                 sys_error);
    // The directory is left in place and no file is counted.
    EXPECT_TRUE(is_host_directory(at(L"adir")));
    EXPECT_EQ(counts.files_decrypted, 0u);
}

TEST_F(run_extraction_test, shell_ids_are_not_expanded_in_file_paths) {
    // The bar stays in the path, which the system refuses.
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(folder.path().c_str());
    EXPECT_THROW(extract([](object_stream_writer& objects) {
                     objects.file(TAG_FILE_REPLACE, 0, sample_times, u"Desktop|x.txt", memory_content(bytes_of("x")));
                 }),
                 sys_error);
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(counts.files_decrypted, 0u);
}

// ---- Existing files of TAG_FILE_ASK and the overwrite prompt ----

class overwrite_test : public run_extraction_test {
protected:
    void SetUp() override {
        char display[64];
        // ASSERT in SetUp stops this test before any dialog is attempted when no display is set.
        ASSERT_GT(GetEnvironmentVariableA("DISPLAY", display, sizeof display), 0u)
            << "the overwrite prompt is a real dialog: run with an X display (DISPLAY)";
        run_extraction_test::SetUp();
    }
    // f1, f2 and f3 exist with their old content; new.txt does not.
    void make_existing() {
        // Attributes are cleared before each write because the file may still be hidden from a
        // previous case. Creating over an existing hidden file without asking for the hidden
        // attribute is refused.
        for (const wchar_t* name : {L"f1.txt", L"f2.txt", L"f3.txt"}) {
            SetFileAttributesW(at(name).c_str(), FILE_ATTRIBUTE_NORMAL);
            write_host_file(at(name), "old");
            // The hidden flag and the old write time mark the file as untouched. A rewritten file
            // instead gets ARCHIVE and sample_times.
            SetFileAttributesW(at(name).c_str(), FILE_ATTRIBUTE_HIDDEN);
            set_host_write_time(at(name), 120000000000000000ull);
        }
    }
    void extract_four() {
        extract([](object_stream_writer& objects) {
            // new.txt sits between f1 and f2, so a Cancel at f1's prompt shows whether later
            // objects are still handled.
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|f1.txt", memory_content(bytes_of("new1")));
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|new.txt", memory_content(bytes_of("n")));
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|f2.txt", memory_content(bytes_of("new2")));
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, sample_times, u"User|f3.txt", memory_content(bytes_of("new3")));
            objects.end();
        });
    }
    // "old" or the new content, for f1..f3.
    std::string outcome() {
        std::string result;
        for (const wchar_t* name : {L"f1.txt", L"f2.txt", L"f3.txt"}) {
            std::string content = read_host_file(at(name));
            // rfind with position 0 tests for a prefix. So 'w' means content starting "new", 'o'
            // means "old", and '?' means anything else.
            result += content == "old" ? 'o' : content.rfind("new", 0) == 0 ? 'w' : '?';
        }
        return result;
    }
};

TEST_F(overwrite_test, the_prompt_asks_by_name_and_a_skipped_file_stays_as_it_was) {
    make_existing();
    // Three skips for the three existing files. The non-existent new.txt must not consume an
    // answer.
    prompt_answerer answerer({IDC_SKIP, IDC_SKIP, IDC_SKIP});
    extract_four();
    ASSERT_EQ(answerer.questions().size(), 3u);
    EXPECT_EQ(answerer.questions()[0], L"File \"f1.txt\" already exists.");
    EXPECT_EQ(answerer.questions()[2], L"File \"f3.txt\" already exists.");
    EXPECT_EQ(answerer.captions()[0], L"Handler test");
    EXPECT_EQ(outcome(), "ooo");
    EXPECT_EQ(times_of(at(L"f1.txt")).last_write, 120000000000000000ull);
    EXPECT_NE(host_attributes(at(L"f1.txt")) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(read_host_file(at(L"new.txt")), "n");  // a file that did not exist is not asked about
    // Only new.txt counts: 1 file and 1 byte ("n").
    EXPECT_EQ(counts.files_decrypted, 1u);
    EXPECT_EQ(counts.bytes_written, 1u);
    EXPECT_EQ(cancel_flag, 0);
}

struct answer_case {
    // Label for SCOPED_TRACE. prompts is the number of dialogs expected.
    const char* what;
    std::vector<int> answers;
    std::size_t prompts;
    const char* outcome;  // f1 f2 f3: o kept, w written
    LONG cancel;          // 1: Cancel raised the flag, and the run stopped before the next object
};

TEST_F(overwrite_test, answers_decide_this_file_and_whether_to_ask_again) {
    const answer_case cases[] = {
        {"replace asks again", {IDC_REPLACE, IDC_REPLACE, IDC_REPLACE}, 3, "www", 0},
        {"replace all stops asking", {IDC_REPLACE_ALL}, 1, "www", 0},
        {"skip asks again", {IDC_SKIP, IDC_REPLACE, IDC_SKIP}, 3, "owo", 0},
        {"skip all stops asking", {IDC_SKIP_ALL}, 1, "ooo", 0},
        {"replace, then skip all", {IDC_REPLACE, IDC_SKIP_ALL}, 2, "woo", 0},
        {"skip, then replace all", {IDC_SKIP, IDC_REPLACE_ALL}, 2, "oww", 0},
        {"cancel raises the flag and nothing after it is done", {IDCANCEL}, 1, "ooo", 1},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp resets the counters and the flag, and new.txt is deleted so that each case starts
        // from the same files.
        SetUp();
        make_existing();
        DeleteFileW(at(L"new.txt").c_str());
        {
            // The answerer lives in this block, so its thread is joined before the next case
            // starts another one. Two answerers could otherwise race for the same dialog.
            prompt_answerer answerer(c.answers);
            message_id stopped = MSG_NONE;
            try {
                extract_four();
            } catch (const fatal_failure& failure) {
                stopped = failure.message;
            }
            EXPECT_EQ(stopped, c.cancel != 0 ? MSG_OPERATION_ABORTED : MSG_NONE);
            EXPECT_EQ(answerer.questions().size(), c.prompts);
        }
        EXPECT_EQ(outcome(), c.outcome);
        // Each written file is one counted file. For example, "owo" gives 1, plus 1 for new.txt
        // when not cancelled, so files_decrypted is 2.
        const std::size_t written = std::count(c.outcome, c.outcome + 3, 'w');
        const std::size_t new_file = c.cancel != 0 ? 0 : 1;  // new.txt comes after f1's prompt
        EXPECT_EQ(counts.files_decrypted, written + new_file);
        // new.txt exists exactly when the run went past f1's prompt.
        EXPECT_EQ(GetFileAttributesW(at(L"new.txt").c_str()) != INVALID_FILE_ATTRIBUTES, new_file == 1);
        EXPECT_EQ(cancel_flag, c.cancel);
    }
}

TEST_F(overwrite_test, a_new_run_forgets_an_answer_for_all) {
    make_existing();
    {
        // The first run skips all after one prompt. new.txt is written, and f1 to f3 stay "old"
        // for the second run.
        prompt_answerer answerer({IDC_SKIP_ALL});
        extract_four();
        EXPECT_EQ(answerer.questions().size(), 1u);
    }
    // Created only after the first answerer has been destroyed, so exactly one thread is
    // answering.
    prompt_answerer answerer({IDC_REPLACE_ALL});
    extract_four();  // a new run starts with new answers
    // A single prompt again means the earlier Skip all was not carried over, and this run's
    // Replace all covers f2 and f3.
    EXPECT_EQ(answerer.questions().size(), 1u);
    EXPECT_EQ(outcome(), "www");
}

TEST_F(run_extraction_test, a_prompt_that_cannot_be_shown_is_an_error_not_a_skip) {
    // A module without the template: the dialog cannot be made, and the file must neither be
    // skipped silently as if the user had answered, nor replaced.
    write_host_file(at(L"a.txt"), "old");
    HINSTANCE previous = instance;
    // The module is swapped for one whose resources lack the prompt's template. instance is
    // restored after the try block whether or not an error came.
    instance = GetModuleHandleW(L"kernel32.dll");
    try {
        extract([](object_stream_writer& objects) {
            objects.file(TAG_FILE_ASK, 0x20, sample_times, u"User|a.txt", memory_content(bytes_of("new")));
            objects.end();
        });
        ADD_FAILURE() << "no error";
    } catch (const sys_error& error) {
        // Either resource error is accepted, depending on whether the module has no dialog
        // resources at all or only lacks this one.
        EXPECT_TRUE(error.code == ERROR_RESOURCE_TYPE_NOT_FOUND || error.code == ERROR_RESOURCE_NAME_NOT_FOUND)
            << error.code;
    }
    instance = previous;
    // The file keeps its old content and nothing is counted, which shows it was neither replaced
    // nor treated as skipped.
    EXPECT_EQ(read_host_file(at(L"a.txt")), "old");
    EXPECT_EQ(counts.files_decrypted, 0u);
}

TEST(overwrite_answer, each_button_stands_for_its_answer) {
    const struct {
        std::intptr_t result;
        overwrite_answer answer;
    } table[] = {
        {IDC_REPLACE, overwrite_answer::replace}, {IDC_REPLACE_ALL, overwrite_answer::replace_all},
        {IDC_SKIP, overwrite_answer::skip},       {IDC_SKIP_ALL, overwrite_answer::skip_all},
        {IDCANCEL, overwrite_answer::cancel},
    };
    for (const auto& m : table) {
        // has_value is asserted first so that the dereference on the next line is never made on an
        // empty result.
        ASSERT_TRUE(overwrite_answer_of(m.result).has_value()) << m.result;
        EXPECT_EQ(*overwrite_answer_of(m.result), m.answer) << m.result;
    }
    // Any other result (a failed dialog, the text's id) is no answer.
    for (std::intptr_t other : {std::intptr_t{0}, std::intptr_t{1}, std::intptr_t{-1}, std::intptr_t{5310}}) {
        EXPECT_FALSE(overwrite_answer_of(other).has_value()) << other;
    }
}

}  // namespace
}  // namespace zentrel
