// Key file parcels end to end: the key file from /k, from ZTDEFKEY and from the open-file
// dialog; the key file checks, whose messages show only for a file chosen in the dialog, each
// followed by the dialog again; the raw-key and invalid key ids.
#include "tests/e2e/sfx_fixture.h"

#include "tools/builder/key_file_writer.h"

namespace zentrel::e2e {
namespace {

// Runs parcels keyed by one record of a generated key file and feeds key files to the extractor
// through the /k switch, the ZTDEFKEY environment variable or the "Select Key File" dialog, which
// window rules answer by picking a file or clicking a button. key_file_parcel builds the parcel
// and a set of files derived from the right key file, and every test builds its own in a fresh
// scratch folder. The parameterized suites pair each ill-fitting file with the message shown when
// it is picked in the dialog, or with a silent fallback to the dialog when it comes from /k or
// ZTDEFKEY. The title is checked as the caption of those messages, through the ANSI code page.
// Further tests cover a key file cut inside a record, a /p switch on a key file parcel and the
// reserved key ids.
const std::u16string title = u"Key File Test";

// A parcel made with record 1 of keys.kf, and key files that do not fit it.
struct key_file_parcel {
    scratch_folder folder;
    std::string program;
    std::string target;
    std::string keys;           // the right key file
    std::string other;          // a valid key file of another parcel (other identifier)
    std::string without_key;    // the right identifier, but not the parcel's record
    std::string not_a_key_file; // wrong file type identifier
    std::string version_513;    // the right file with version 513
    std::string truncated;      // the right file, ending inside the parcel's record

    key_file_parcel() {
        program = folder / "parcel.exe";
        target = folder / "out";
        keys = folder / "keys.kf";
        other = folder / "other.kf";
        without_key = folder / "without key.kf";
        not_a_key_file = folder / "not a key file.kf";
        version_513 = folder / "version 513.kf";
        truncated = folder / "truncated.kf";

        // The parcel's key is built from this file's identifier and its record 1, so only a file
        // holding both can open it.
        key_file file = generate_key_file(3);
        write_key_file(keys, file);
        parcel_options options = quick_options(title);
        write_file(program, make_parcel(key_record_key(file.file_id, file.records[1].id, file.records[1].data), options,
                                        [](object_stream_writer& objects) {
                                            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times,
                                                         u"User|f.txt", memory_content(bytes_of("keyed")));
                                        }));

        // A separately generated key file; the chosen_file suite expects MSG_WRONG_KEY_FILE for
        // it.
        write_key_file(other, generate_key_file(3));

        std::vector<std::uint8_t> bytes = serialize_key_file(file);
        // record_1 is where record 1 starts if the records sit back to back from
        // key_file_records_offset, one key_record_size apart. Erasing one record's length there
        // drops exactly that record and keeps the header and the other records.
        const std::size_t record_1 = key_file_records_offset + key_record_size;
        std::vector<std::uint8_t> without(bytes);
        without.erase(without.begin() + record_1, without.begin() + record_1 + key_record_size);
        write_file(without_key, without);

        std::vector<std::uint8_t> wrong_type(bytes);
        // XOR with 0xFF changes every bit of byte 0, so the byte can never keep its value.
        wrong_type[0] ^= 0xFF;
        write_file(not_a_key_file, wrong_type);

        std::vector<std::uint8_t> version(bytes);
        // Bytes 16 and 17 take 513 in little-endian order: 513 & 0xFF is 0x01 and 513 >> 8 is
        // 0x02.
        version[16] = 513 & 0xFF;
        version[17] = 513 >> 8;
        write_file(version_513, version);

        // The copy ends 100 bytes after the start of record 1, so it holds a valid beginning but
        // not the whole of the parcel's record.
        write_file(truncated, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + record_1 + 100));
    }

    // Compares the content as well, so a file that was written but holds the wrong bytes still
    // counts as a failure.
    bool extracted() const { return read_file(target + "\\f.txt") == bytes_of("keyed"); }
    // Every test runs quietly into the same target; the key source is appended by each test.
    std::string quiet_target() const { return "/q /t " + quote_argument(target); }
};

window_rule when_key_file_dialog() { return when_caption(L"Select Key File"); }

// first_readings lists each window once, when it was first seen. The exact count proves that no
// message box or other window came between the dialogs.
void expect_only_key_file_dialogs(const run_result& result, std::size_t count) {
    std::vector<const window_info*> windows = result.first_readings();
    ASSERT_EQ(windows.size(), count) << explain(result);
    for (const window_info* window : windows) EXPECT_EQ(window->caption, L"Select Key File") << explain(result);
}

TEST(key_file, switch_k_names_the_key_file) {
    key_file_parcel parcel;

    run_result result = run_sfx(parcel.program, parcel.quiet_target() + " /k " + quote_argument(parcel.keys));

    expect_silent_success(result);
    EXPECT_TRUE(parcel.extracted());
}

TEST(key_file, ztdefkey_names_the_key_file) {
    key_file_parcel parcel;
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.quiet_target();
    options.environment = {{"ZTDEFKEY", parcel.keys}};

    run_result result = run_sfx(options);

    expect_silent_success(result);
    EXPECT_TRUE(parcel.extracted());
}

// The /k file does not exist, so ZTDEFKEY is used. With no window rules given,
// expect_silent_success also proves that no dialog opened.
TEST(key_file, missing_switch_file_falls_back_to_ztdefkey) {
    key_file_parcel parcel;
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.quiet_target() + " /k " + quote_argument(parcel.folder / "no such.kf");
    options.environment = {{"ZTDEFKEY", parcel.keys}};

    run_result result = run_sfx(options);

    expect_silent_success(result);
    EXPECT_TRUE(parcel.extracted());
}

TEST(key_file, chosen_in_the_open_file_dialog) {
    key_file_parcel parcel;

    run_result result = run_sfx(parcel.program, parcel.quiet_target(),
                                {when_key_file_dialog().pick_file(parcel.keys).expect_nothing_more()});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    expect_only_key_file_dialogs(result, 1);
    ASSERT_FALSE(result.windows.empty());
    // The first window recorded is the dialog, whose name box must show KeyFile.kf before the rule
    // picks a file.
    EXPECT_TRUE(result.windows[0].contains_text(L"KeyFile.kf")) << "the name box starts with KeyFile.kf" << explain(result);
    EXPECT_TRUE(parcel.extracted());
}

TEST(key_file, cancel_in_the_open_file_dialog_ends_without_message) {
    key_file_parcel parcel;

    run_result result = run_sfx(parcel.program, parcel.quiet_target(),
                                {when_key_file_dialog().click(IDCANCEL).expect_nothing_more()});

    // Cancelling the dialog ends the run with exit code 1, no message box (the count of 1 below)
    // and no output file.
    EXPECT_EQ(result.exit_code, 1u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    expect_only_key_file_dialogs(result, 1);
    EXPECT_FALSE(exists(parcel.target + "\\f.txt"));
}

// A file chosen in the dialog that fails a check: its message, captioned with the archive
// title, then the dialog again, where the right file is taken.
struct chosen_file_case {
    const char* name;
    // A pointer to member, so that each case names which of the fixture's paths is picked first;
    // the fixture is only built inside the test.
    std::string key_file_parcel::*file;
    message_id message;
};

class chosen_file_test : public ::testing::TestWithParam<chosen_file_case> {};

TEST_P(chosen_file_test, message_then_the_dialog_again) {
    key_file_parcel parcel;
    const std::wstring text = message(GetParam().message);

    // The rules answer in order: the bad file in the first dialog, OK on its message, then the
    // right file in the second dialog. expect_nothing_more on the last rule makes any later window
    // an error.
    run_result result = run_sfx(parcel.program, parcel.quiet_target(),
                                {when_key_file_dialog().pick_file(parcel.*GetParam().file), when_message(text).click(IDOK),
                                 when_key_file_dialog().pick_file(parcel.keys).expect_nothing_more()});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    std::vector<const window_info*> windows = result.first_readings();
    ASSERT_EQ(windows.size(), 3u) << explain(result);
    EXPECT_EQ(windows[0]->caption, L"Select Key File");
    EXPECT_TRUE(windows[1]->is_message_box());
    EXPECT_EQ(windows[1]->message_text(), text);
    // The message box is captioned with the parcel's title, not the default caption.
    EXPECT_EQ(windows[1]->caption, through_ansi(title));
    EXPECT_EQ(windows[2]->caption, L"Select Key File");
    EXPECT_TRUE(parcel.extracted());
}

INSTANTIATE_TEST_SUITE_P(
    checks, chosen_file_test,
    ::testing::Values(chosen_file_case{"other_key_file", &key_file_parcel::other, MSG_WRONG_KEY_FILE},
                      chosen_file_case{"record_missing", &key_file_parcel::without_key, MSG_KEY_NOT_FOUND},
                      chosen_file_case{"not_a_key_file", &key_file_parcel::not_a_key_file, MSG_INVALID_KEY_FILE},
                      chosen_file_case{"version_513", &key_file_parcel::version_513, MSG_INVALID_KEY_FILE_VERSION}),
    [](const auto& info) { return std::string(info.param.name); });

// A key file from /k or ZTDEFKEY that does not fit falls back to the dialog without a message.
struct given_file_case {
    const char* name;
    bool from_environment;
    std::string key_file_parcel::*file;
};

class given_file_test : public ::testing::TestWithParam<given_file_case> {};

TEST_P(given_file_test, silently_falls_back_to_the_dialog) {
    key_file_parcel parcel;
    run_options options;
    options.program = parcel.program;
    options.arguments = parcel.quiet_target();
    // A null member pointer stands for a path that does not exist, so that "no such file" cases go
    // through the same code.
    const std::string file = GetParam().file ? parcel.*GetParam().file : parcel.folder / "no such file.kf";
    if (GetParam().from_environment) {
        options.environment = {{"ZTDEFKEY", file}};
    } else {
        options.arguments += " /k " + quote_argument(file);
    }
    // Only one dialog rule is given; with the count of 1 checked below, any message shown for the
    // bad file would fail the test.
    options.rules = {when_key_file_dialog().pick_file(parcel.keys).expect_nothing_more()};

    run_result result = run_sfx(options);

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    expect_only_key_file_dialogs(result, 1);
    EXPECT_TRUE(parcel.extracted());
}

INSTANTIATE_TEST_SUITE_P(
    sources, given_file_test,
    ::testing::Values(given_file_case{"switch_other_key_file", false, &key_file_parcel::other},
                      given_file_case{"switch_record_missing", false, &key_file_parcel::without_key},
                      given_file_case{"switch_not_a_key_file", false, &key_file_parcel::not_a_key_file},
                      given_file_case{"switch_version_513", false, &key_file_parcel::version_513},
                      given_file_case{"switch_no_such_file", false, nullptr},
                      given_file_case{"environment_other_key_file", true, &key_file_parcel::other},
                      given_file_case{"environment_no_such_file", true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(key_file, file_ending_inside_a_record_is_a_system_error) {
    key_file_parcel parcel;

    // A file cut inside the needed record does not fall back to the dialog as the ill-fitting
    // files do; it ends the run with a system error.
    run_result result = run_sfx(parcel.program, parcel.quiet_target() + " /k " + quote_argument(parcel.truncated));

    // The true argument asks for system text in the message, and the caption is the parcel's
    // title.
    expect_failure_message(result, MSG_SYSTEM_ERROR, true, through_ansi(title));
}

TEST(key_file, password_switch_is_not_used_for_a_key_file_parcel) {
    key_file_parcel parcel;

    // The /p switch is ignored for this parcel, so the key still has to come from the dialog.
    run_result result = run_sfx(parcel.program, parcel.quiet_target() + " /p secret",
                                {when_key_file_dialog().pick_file(parcel.keys).expect_nothing_more()});

    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    expect_only_key_file_dialogs(result, 1);
    EXPECT_TRUE(parcel.extracted());
}

// The two reserved key ids that name no usable key.
struct reserved_id_case {
    const char* name;
    const std::uint8_t* key_id;
    message_id message;
};

class reserved_id_test : public ::testing::TestWithParam<reserved_id_case> {};

TEST_P(reserved_id_test, refused_with_its_message) {
    scratch_folder folder;
    std::uint8_t file_id[16] = {};
    std::uint8_t material[7] = {1, 2, 3, 4, 5, 6, 7};
    // The parcel holds only a directory, so a refused key shows up as the missing folder d. The /p
    // switch is passed even though the key id, not a password, decides the result.
    write_file(folder / "parcel.exe",
               make_parcel(raw_parcel_key(file_id, GetParam().key_id, material), quick_options(title),
                           [](object_stream_writer& objects) { objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|d"); }));

    run_result result = run_sfx(folder / "parcel.exe", "/q /p secret /t " + quote_argument(folder / "out"));

    // No system text is expected here, unlike for a key file cut inside a record.
    expect_failure_message(result, GetParam().message, false, through_ansi(title));
    EXPECT_FALSE(exists(folder / "out\\d"));
}

INSTANTIATE_TEST_SUITE_P(ids, reserved_id_test,
                         ::testing::Values(reserved_id_case{"raw_key", raw_key_id, MSG_RAW_KEYS_UNSUPPORTED},
                                           reserved_id_case{"invalid", invalid_key_id, MSG_INVALID_KEY}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zentrel::e2e
