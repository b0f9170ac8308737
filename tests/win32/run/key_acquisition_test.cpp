// Key acquisition without a user: key files from /k and ZTDEFKEY, passwords given as if from
// /p. Each case builds a parcel with the builder, lets acquire_key set the key of a decryption
// stream and checks that the parcel's objects come out of it. Where a window would open, it is
// refused, and the death tests check which window came first. The dialogs themselves (typing,
// Show/Hide, complaints, choosing a key file) are driven end to end.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/memory_source.h"
#include "core/parcel/parcel_layout.h"
#include "win32/run/run_state.h"
#include "tests/tools/builder/parcel_reading.h"
#include "core/crypto/decryption_stream.h"
#include "win32/run/key_acquisition.h"
#include "win32/run/run_sequence.h"
#include "core/objects/object_stream.h"
#include "tools/builder/key_file_writer.h"
#include "tools/builder/object_stream_writer.h"
#include "tools/builder/parcel_writer.h"

namespace zentrel {
namespace {

using testing_support::object_kind;
using testing_support::recorded_object;
using testing_support::recording_handler;
namespace fs = std::filesystem;

const std::vector<std::uint8_t> file_content = {'k', 'e', 'y', 'e', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};
const std::u16string file_path = u"User|docs\\a.txt";

std::vector<std::uint8_t> make_parcel(const parcel_key& key) {
    parcel_options options;
    options.title = u"Key test";
    return build_parcel({}, key, options, [](object_stream_writer& objects) {
        objects.directory(0x10, u"User|docs");
        objects.file(TAG_FILE_REPLACE, 0x20, file_times{1, 2, 3}, file_path, memory_content(file_content));
        objects.end();
    });
}

// Refuses every window the thread tries to create and counts the attempts, so that a message
// box or dialog that should not appear fails the test at once instead of waiting for a user.
// A refused message box returns at once; a refused dialog ends the run with exit code 1 as a
// cancel does. Each refusal is told on stderr as `window <n>: "<name at creation>"`, which the
// death tests match (the open-file dialog is created with the name "Open").
class window_guard {
public:
    window_guard() {
        attempts = 0;
        hook_ = SetWindowsHookExW(WH_CBT, procedure, nullptr, GetCurrentThreadId());
    }
    ~window_guard() { UnhookWindowsHookEx(hook_); }
    window_guard(const window_guard&) = delete;
    window_guard& operator=(const window_guard&) = delete;

    static int attempts;

private:
    static LRESULT CALLBACK procedure(int code, WPARAM wparam, LPARAM lparam) {
        if (code == HCBT_CREATEWND) {
            const CREATESTRUCTW* window = reinterpret_cast<CBT_CREATEWNDW*>(lparam)->lpcs;
            const bool named = window->lpszName != nullptr && HIWORD(reinterpret_cast<ULONG_PTR>(window->lpszName));
            std::fprintf(stderr, "window %d: \"%ls\"\n", ++attempts, named ? window->lpszName : L"");
            std::fflush(stderr);
            return 1;
        }
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    HHOOK hook_ = nullptr;
};
int window_guard::attempts = 0;

// Acquires the key as the run does: whatever acquire_key raises, or a stop it asks for, ends
// the process through the run's handler (a message box for a failure, the stop's exit code).
decryption_stream* run_stream = nullptr;
void acquire_run_key() { acquire_key(*run_stream); }
[[noreturn]] void acquire_key_in_run(decryption_stream& stream) {
    run_stream = &stream;
    run_guarded(acquire_run_key);
}

wchar_t* local_copy(const std::wstring& text) {
    const std::size_t size = (text.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<wchar_t*>(LocalAlloc(LMEM_FIXED, size));
    std::memcpy(block, text.c_str(), size);
    return block;
}

class key_acquisition_test : public ::testing::Test {
protected:
    void SetUp() override {
        directory_ = fs::temp_directory_path() / ("zt-key-acquisition-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(directory_);
        clear_run_state();
    }
    void TearDown() override {
        clear_run_state();
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    static void clear_run_state() {
        SetEnvironmentVariableA("ZTDEFKEY", nullptr);
        if (password != nullptr) LocalFree(password);
        if (key_file_name != nullptr) LocalFree(key_file_name);
        password = nullptr;
        key_file_name = nullptr;
        header = parcel_header{};
    }

    std::string write_key_file_named(const char* name, const key_file& file) {
        const fs::path path = directory_ / name;
        write_key_file(path, file);
        return path.string();
    }
    std::string write_bytes_named(const char* name, const std::vector<std::uint8_t>& bytes) {
        const fs::path path = directory_ / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }
    std::string missing_path() const { return (directory_ / "missing.kf").string(); }

    // Reads the parcel's header into the run state, acquires the key with no window allowed,
    // and deciphers the parcel with it. Throws what the core throws for a wrong key.
    std::vector<recorded_object> decrypt_with_acquired_key(const std::vector<std::uint8_t>& parcel) {
        memory_source source(parcel);
        const parcel_layout layout = read_parcel_layout(source, true);
        header = layout.header;

        recording_handler handler;
        object_parser parser(handler);
        decryption_stream stream(parser);
        {
            window_guard guard;
            acquire_key(stream);
            EXPECT_EQ(0, window_guard::attempts) << "a window was opened";
        }
        stream.begin(header.key_id, header.block_length(), header.block_mode());
        stream.push(parcel.data() + layout.data_start, static_cast<std::uint32_t>(layout.data_length));
        stream.finish();
        return handler.objects;
    }

    static void expect_parcel_objects(const std::vector<recorded_object>& objects) {
        ASSERT_EQ(2u, objects.size());
        EXPECT_EQ(object_kind::file, objects[1].kind);
        ASSERT_EQ(1u, objects[1].strings.size());
        EXPECT_TRUE(objects[1].strings[0] == file_path);
        EXPECT_EQ(file_content, objects[1].data);
    }

    fs::path directory_;
};

// The parcel's key is the last of three records, so the search runs through the file.
struct key_file_parcel {
    key_file file = generate_key_file(3);
    std::vector<std::uint8_t> parcel =
        make_parcel(key_record_key(file.file_id, file.records[2].id, file.records[2].data));
};

TEST_F(key_acquisition_test, key_file_from_command_line) {
    key_file_parcel fixture;
    key_file_name = local_copy(fs::path(write_key_file_named("right.kf", fixture.file)).wstring());

    expect_parcel_objects(decrypt_with_acquired_key(fixture.parcel));
    EXPECT_EQ(nullptr, key_file_name) << "the /k name is used up";
}

TEST_F(key_acquisition_test, key_file_from_environment) {
    key_file_parcel fixture;
    SetEnvironmentVariableA("ZTDEFKEY", write_key_file_named("right.kf", fixture.file).c_str());

    expect_parcel_objects(decrypt_with_acquired_key(fixture.parcel));
}

TEST_F(key_acquisition_test, missing_command_line_file_gives_way_to_environment) {
    key_file_parcel fixture;
    key_file_name = local_copy(fs::path(missing_path()).wstring());
    SetEnvironmentVariableA("ZTDEFKEY", write_key_file_named("right.kf", fixture.file).c_str());

    expect_parcel_objects(decrypt_with_acquired_key(fixture.parcel));
    ASSERT_NE(nullptr, key_file_name) << "a name that exists nowhere stays set for the cleanup";
    EXPECT_EQ(fs::path(missing_path()).wstring(), std::wstring(key_file_name));
}

TEST_F(key_acquisition_test, environment_value_too_long_is_ignored) {
    key_file_parcel fixture;
    key_file_name = local_copy(fs::path(write_key_file_named("right.kf", fixture.file)).wstring());
    // 260 characters do not fit the 260-byte buffer with the terminator: no default name, and
    // the /k file is used as usual.
    SetEnvironmentVariableA("ZTDEFKEY", std::string(260, 'x').c_str());

    expect_parcel_objects(decrypt_with_acquired_key(fixture.parcel));
}

// A /k file that fails a check is passed over without a message, and the default key file
// is tried next.
TEST_F(key_acquisition_test, failing_command_line_file_is_passed_over_silently) {
    key_file_parcel fixture;

    key_file other_archive = generate_key_file(1);
    key_file too_new = generate_key_file(1);
    std::memcpy(too_new.file_id, fixture.file.file_id, 16);
    too_new.version = 513;
    key_file version_512 = generate_key_file(1);  // accepted version, but no such record
    std::memcpy(version_512.file_id, fixture.file.file_id, 16);
    version_512.version = 512;

    struct failing_file {
        const char* what;
        std::string path;
    };
    const std::vector<failing_file> cases = {
        {"not a key file (18090)", write_bytes_named("text.kf", std::vector<std::uint8_t>(600, 'A'))},
        {"version 513 (18100)", write_key_file_named("version.kf", too_new)},
        {"key file of another archive (18110)", write_key_file_named("other.kf", other_archive)},
        {"version 512 without the record (18120)", write_key_file_named("norecord.kf", version_512)},
    };
    const std::string right = write_key_file_named("right.kf", fixture.file);

    for (const failing_file& test : cases) {
        SCOPED_TRACE(test.what);
        key_file_name = local_copy(fs::path(test.path).wstring());
        SetEnvironmentVariableA("ZTDEFKEY", right.c_str());

        expect_parcel_objects(decrypt_with_acquired_key(fixture.parcel));
        EXPECT_EQ(nullptr, key_file_name);
    }
}

// A key file that ends inside a record is not a check failure: the short read ends the run
// through the system-error path instead of offering another file.
TEST_F(key_acquisition_test, truncated_key_file_raises_end_of_file) {
    key_file_parcel fixture;
    std::vector<std::uint8_t> bytes = serialize_key_file(fixture.file);
    bytes.resize(key_file_records_offset + key_record_size + 100);
    key_file_name = local_copy(fs::path(write_bytes_named("short.kf", bytes)).wstring());

    memory_source source(fixture.parcel);
    header = read_parcel_layout(source, true).header;
    recording_handler handler;
    object_parser parser(handler);
    decryption_stream stream(parser);
    window_guard guard;
    try {
        acquire_key(stream);
        FAIL() << "no sys_error";
    } catch (const sys_error& error) {
        EXPECT_EQ(SYS_END_OF_FILE, error.code);
    }
    EXPECT_EQ(0, window_guard::attempts);
    EXPECT_TRUE(stream.secrets_cleared());
}

struct password_case {
    const char16_t* packed;  // the password the parcel was made with
    bool case_insensitive;
    const wchar_t* given;    // the password the user gives
    bool opens;
};

class password_test : public key_acquisition_test, public ::testing::WithParamInterface<password_case> {};

TEST_P(password_test, key_from_given_password) {
    const password_case& test = GetParam();
    const std::vector<std::uint8_t> parcel = make_parcel(password_key(test.packed, test.case_insensitive));
    password = local_copy(test.given);

    if (test.opens) {
        expect_parcel_objects(decrypt_with_acquired_key(parcel));
    } else {
        bool refused = false;
        try {
            refused = decrypt_with_acquired_key(parcel).size() != 2;
        } catch (const fatal_failure&) {
            refused = true;
        }
        EXPECT_TRUE(refused) << "a wrong password deciphered the parcel";
    }
    EXPECT_EQ(nullptr, password) << "the password is wiped and freed";
}

INSTANTIATE_TEST_SUITE_P(
    cases, password_test,
    ::testing::Values(password_case{u"Secret", false, L"Secret", true},
                      password_case{u"Secret", false, L"secret", false},
                      password_case{u"secret", true, L"SeCrET", true},
                      password_case{u"SECRET", true, L"secret", true},
                      // Only A..Z are lower-cased: other letters keep their case.
                      password_case{u"p\u00e4ss", true, L"P\u00e4SS", true},
                      password_case{u"p\u00e4ss", true, L"P\u00c4SS", false}));

// The run ends with exit code 1 and a message box for key ids this extractor cannot use.
TEST_F(key_acquisition_test, refused_key_ids_end_the_run) {
    for (const std::uint8_t* key_id : {raw_key_id, invalid_key_id}) {
        std::memcpy(header.key_id, key_id, 16);
        recording_handler handler;
        object_parser parser(handler);
        decryption_stream stream(parser);
        EXPECT_EXIT(
            {
                window_guard guard;
                acquire_key_in_run(stream);
            },
            ::testing::ExitedWithCode(1), "window 1: ");
    }
}

// When neither /k nor ZTDEFKEY gives a usable key file, the first window is the open-file
// dialog: no message about the failed names comes before it. Cancelling it (here: refusing
// it) ends the run with exit code 1.
TEST_F(key_acquisition_test, unusable_names_lead_to_the_dialog) {
    key_file_parcel fixture;
    memory_source source(fixture.parcel);
    header = read_parcel_layout(source, true).header;

    struct names {
        const char* what;
        std::string command_line;  // empty: no /k
        std::string environment;   // empty: no ZTDEFKEY
    };
    const std::vector<names> cases = {
        {"/k of another archive", write_key_file_named("other.kf", generate_key_file(1)), ""},
        {"/k and ZTDEFKEY missing", missing_path(), missing_path()},
        {"ZTDEFKEY not a key file", "", write_bytes_named("text.kf", std::vector<std::uint8_t>(600, 'A'))},
    };
    for (const names& test : cases) {
        SCOPED_TRACE(test.what);
        if (key_file_name != nullptr) LocalFree(key_file_name);
        key_file_name = test.command_line.empty() ? nullptr : local_copy(fs::path(test.command_line).wstring());
        SetEnvironmentVariableA("ZTDEFKEY", test.environment.empty() ? nullptr : test.environment.c_str());
        recording_handler handler;
        object_parser parser(handler);
        decryption_stream stream(parser);
        EXPECT_EXIT(
            {
                window_guard guard;
                acquire_key_in_run(stream);
            },
            ::testing::ExitedWithCode(1), "^window 1: \"Open\"");
    }
}

}  // namespace
}  // namespace zentrel
