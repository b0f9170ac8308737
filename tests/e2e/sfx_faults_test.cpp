// The extractor when things go wrong midway, through the real program: a target drive that
// fills up, a read-only drive, a file another program holds open, a data block that breaks
// inside a file, a Cancel at several points of a run, temporary pictures on their error paths,
// and a key file picked in the dialog with relative paths. A file that was there stays as it
// was, no half-written file and no temporary file remain, and nothing after a Cancel is done.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/screen_pictures.h"
#include "tests/e2e/sfx_fixture.h"
#include "tools/builder/key_file_writer.h"

namespace zentrel::e2e {
namespace {

const std::u16string title = u"Faults";

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::vector<std::uint8_t> parcel_of(const std::function<void(object_stream_writer&)>& write) {
    return make_parcel(password_key(u"pw", false), quick_options(title), write);
}

// A file object whose zlib block is cut in the middle: the file's data breaks while it is
// written.
void broken_file(object_stream_writer& objects, const std::u16string& path, const std::vector<std::uint8_t>& content) {
    std::vector<std::uint8_t> block = deflate_bytes(content.data(), content.size());
    for (std::size_t i = block.size() / 2; i < block.size() / 2 + 64 && i < block.size(); ++i) block[i] ^= 0xA5;
    objects.raw_u32(TAG_FILE_REPLACE);
    objects.raw_u32(FILE_ATTRIBUTE_ARCHIVE);
    objects.raw_u64(parcel_times.creation);
    objects.raw_u64(parcel_times.last_access);
    objects.raw_u64(parcel_times.last_write);
    objects.raw_string(path);
    objects.raw_u64(block.size());
    objects.raw_bytes(block);
}

// The small drives of cmake/small-disk.sh, or the reason there are none.
struct small_disk {
    std::string full = windows_path(std::string(ZENTREL_SMALL_DISK) + "/full");
    std::string readonly = windows_path(std::string(ZENTREL_SMALL_DISK) + "/readonly");
    std::string skipped_reason() const {
        if (exists(full + "\\.mounted")) return std::string();
        const std::vector<std::uint8_t> reason = read_file(windows_path(std::string(ZENTREL_SMALL_DISK) + "/skipped"));
        return reason.empty() ? "the small drives are not mounted (the small_disk_mount test sets them up)"
                              : std::string(reason.begin(), reason.end());
    }
};

TEST(failing_target, a_full_drive_leaves_the_replaced_file_as_it_was) {
    const small_disk disk;
    if (!disk.skipped_reason().empty()) GTEST_SKIP() << disk.skipped_reason();
    const std::string target = disk.full + "\\target";
    scratch_folder::remove_tree(target);
    CreateDirectoryA(target.c_str(), nullptr);
    const std::vector<std::uint8_t> old_content(1000, 'o');
    write_file(target + "\\data.bin", old_content);
    scratch_folder folder;
    write_file(folder / "faults.exe", parcel_of([](object_stream_writer& objects) {
                   objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|data.bin",
                                memory_content(noise(3u << 20, 9)));
               }));
    const run_result result = run_sfx(folder / "faults.exe", "/q /p pw /t " + quote_argument(target));
    expect_failure_message(result, MSG_SYSTEM_ERROR, true, wide(title));
    EXPECT_EQ(read_file(target + "\\data.bin"), old_content);
    EXPECT_EQ(entries_of(target), (std::vector<std::string>{"data.bin"})) << "a temporary file left behind";
    scratch_folder::remove_tree(target);
}

TEST(failing_target, a_read_only_drive_is_an_error_and_changes_nothing) {
    const small_disk disk;
    if (!disk.skipped_reason().empty()) GTEST_SKIP() << disk.skipped_reason();
    scratch_folder folder;
    write_file(folder / "faults.exe", parcel_of([](object_stream_writer& objects) {
                   objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|kept.txt",
                                memory_content(bytes_of("new")));
                   objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|new.txt",
                                memory_content(bytes_of("new")));
               }));
    const run_result result = run_sfx(folder / "faults.exe", "/q /p pw /t " + quote_argument(disk.readonly));
    expect_failure_message(result, MSG_SYSTEM_ERROR, true, wide(title));
    EXPECT_EQ(read_file(disk.readonly + "\\kept.txt"), bytes_of("the kept content"));
    EXPECT_EQ(entries_of(disk.readonly), (std::vector<std::string>{"kept.txt"}));
}

TEST(failing_target, a_file_another_program_holds_stays_as_it_was) {
    scratch_folder folder;
    const std::string target = folder / "out";
    CreateDirectoryA(target.c_str(), nullptr);
    write_file(target + "\\held.txt", bytes_of("held by another program"));
    write_file(folder / "faults.exe", parcel_of([](object_stream_writer& objects) {
                   objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|held.txt",
                                memory_content(bytes_of("new")));
               }));
    // Opened without sharing by this test, which is another process for the extractor.
    HANDLE held = CreateFileA((target + "\\held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const run_result result = run_sfx(folder / "faults.exe", "/q /p pw /t " + quote_argument(target));
    CloseHandle(held);
    expect_failure_message(result, MSG_SYSTEM_ERROR, true, wide(title));
    EXPECT_EQ(read_file(target + "\\held.txt"), bytes_of("held by another program"));
    EXPECT_EQ(entries_of(target), (std::vector<std::string>{"held.txt"})) << "a temporary file left behind";
}

// A block that breaks inside a file: the file it replaces stays, a new one never appears.
TEST(broken_data, leaves_no_half_written_file) {
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing ? "replacing an existing file" : "a new file");
        scratch_folder folder;
        const std::string target = folder / "out";
        CreateDirectoryA(target.c_str(), nullptr);
        if (replacing) write_file(target + "\\data.bin", bytes_of("the old content"));
        write_file(folder / "faults.exe", parcel_of([](object_stream_writer& objects) {
                       objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|first.txt",
                                    memory_content(bytes_of("complete")));
                       broken_file(objects, u"User|data.bin", noise(200000, 4));
                   }));
        const run_result result = run_sfx(folder / "faults.exe", "/q /p pw /t " + quote_argument(target));
        EXPECT_EQ(result.exit_code, 1u) << explain(result);
        ASSERT_EQ(result.message_boxes().size(), 1u) << explain(result);
        EXPECT_EQ(read_file(target + "\\first.txt"), bytes_of("complete"));
        if (replacing) {
            EXPECT_EQ(read_file(target + "\\data.bin"), bytes_of("the old content"));
            EXPECT_EQ(entries_of(target), (std::vector<std::string>{"data.bin", "first.txt"}));
        } else {
            EXPECT_EQ(entries_of(target), (std::vector<std::string>{"first.txt"}));
        }
    }
}

// Cancel in the progress dialog while a file is written: that file does not appear, the ones
// before it are complete, and nothing after it is done. The test build pauses after each
// file's name, so that the driver clicks while that file is under way however fast it goes.
TEST(cancel, at_each_file_nothing_after_it_is_done) {
    const char16_t* names[] = {u"one.bin", u"two.bin", u"three.bin"};
    for (std::size_t at = 0; at < 3; ++at) {
        SCOPED_TRACE(at);
        scratch_folder folder;
        const std::string target = folder / "out";
        write_file(folder / "faults.exe",
                   build_parcel(held_extractor_stub(), password_key(u"pw", false), quick_options(title),
                                [&](object_stream_writer& objects) {
                                    for (const char16_t* name : names) {
                                        objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times,
                                                     std::u16string(u"User|") + name,
                                                     memory_content(noise(24u << 20, 7)));
                                    }
                                    objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|after");
                                    objects.end();
                                }));
        const std::wstring file_name = wide(names[at]);
        run_options options;
        options.program = folder / "faults.exe";
        options.arguments = "/p pw /t " + quote_argument(target);
        options.environment.push_back({"ZENTREL_TEST_FILE_PAUSE_MS", std::string("1500")});
        options.rules = {
            // The extraction's dialog (the integrity check's is captioned "Zentrel"); the test
            // build shows it before its first text.
            when_control(progress_bar).caption_is(L"Faults").wait_text(progress_text, L"\"" + file_name + L"\"").click(IDCANCEL),
            when_message(message(MSG_OPERATION_ABORTED)).click(IDOK).expect_nothing_more(),
            when_control(progress_bar).repeating().leave_alone(),
        };
        const run_result result = run_sfx(options, true);
        EXPECT_EQ(result.exit_code, 1u) << explain(result);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < at; ++i) {
            const std::u16string name = names[i];
            expected.push_back(std::string(name.begin(), name.end()));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries_of(target), expected) << explain(result);
    }
}

// A picture's temporary file on an error path is all 0xBC while the error is shown, and gone
// afterwards.
TEST(temporary_pictures, are_wiped_before_the_error_is_shown) {
    struct picture_case {
        const char* what;
        std::function<void(object_stream_writer&)> write;
    };
    std::vector<std::uint8_t> not_a_bitmap = noise(5000, 3);
    not_a_bitmap[0] = 'B';
    not_a_bitmap[1] = 'M';
    const picture_case cases[] = {
        {"a bitmap the loader refuses", [&](object_stream_writer& o) { o.bitmap_background(0, 0, memory_content(not_a_bitmap)); }},
        {"a splash picture the loader refuses", [&](object_stream_writer& o) { o.splash(0, memory_content(not_a_bitmap)); }},
        {"a metafile whose block breaks", [&](object_stream_writer& o) {
             const std::vector<std::uint8_t> content = noise(100000, 6);
             std::vector<std::uint8_t> block = deflate_bytes(content.data(), content.size());
             block.resize(block.size() - 20);
             o.raw_u32(TAG_METAFILE);
             for (std::uint32_t field : {0u, 0u, 10u, 10u, 0u}) o.raw_u32(field);
             o.raw_u32(static_cast<std::uint32_t>(block.size()));
             o.raw_bytes(block);
         }},
    };
    for (const picture_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder folder;
        write_file(folder / "faults.exe", parcel_of(c.write));
        const std::set<std::string> before = temporary_pictures();
        std::vector<std::string> seen;
        std::vector<std::string> not_wiped;
        run_options options;
        options.program = folder / "faults.exe";
        options.arguments = "/q /p pw /t " + quote_argument(folder / "out");
        options.rules.push_back(when_any_window().message_box().call([&](const window_info&) {
            char temp[MAX_PATH];
            GetTempPathA(MAX_PATH, temp);
            for (const std::string& name : temporary_pictures()) {
                if (before.count(name) != 0) continue;
                seen.push_back(name);
                HANDLE file = CreateFileA((std::string(temp) + name).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                          0, nullptr);
                std::vector<std::uint8_t> content(1 << 20);
                DWORD read = 0;
                if (file != INVALID_HANDLE_VALUE) {
                    ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
                    CloseHandle(file);
                }
                content.resize(read);
                if (content.empty() || std::count(content.begin(), content.end(), 0xBC) != static_cast<long>(content.size())) {
                    not_wiped.push_back(name);
                }
            }
        }).click(IDOK));
        const run_result result = run_sfx(options);
        EXPECT_EQ(result.exit_code, 1u) << explain(result);
        EXPECT_EQ(seen.size(), 1u) << "the picture's file while the error is shown" << explain(result);
        EXPECT_TRUE(not_wiped.empty()) << not_wiped.size() << " file(s) not all 0xBC";
        EXPECT_EQ(temporary_pictures(), before) << "a picture's file left behind";
    }
}

// A key file picked in the open-file dialog moves no relative path: /t given relative and
// Current| land where the person started the extractor, not in the key file's folder.
TEST(key_file_dialog, relative_paths_stay_where_the_run_started) {
    scratch_folder start;
    scratch_folder keys;
    const std::string key_path = keys / "team.kf";
    key_file file = generate_key_file(2);
    write_key_file(key_path, file);
    write_file(start / "faults.exe",
               make_parcel(key_record_key(file.file_id, file.records[0].id, file.records[0].data), quick_options(title),
                           [](object_stream_writer& objects) {
                               objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|u.txt",
                                            memory_content(bytes_of("user")));
                               objects.file(TAG_FILE_REPLACE, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"Current|c.txt",
                                            memory_content(bytes_of("current")));
                           }));
    run_options options;
    options.program = start / "faults.exe";
    options.arguments = "/q /t relative";
    options.working_directory = start.path();
    options.rules = {when_caption(L"Select Key File").pick_file(key_path).expect_nothing_more()};
    const run_result result = run_sfx(options);
    EXPECT_EQ(result.exit_code, 0u) << explain(result);
    EXPECT_EQ(read_file(start / "relative\\u.txt"), bytes_of("user"));
    EXPECT_EQ(read_file(start / "c.txt"), bytes_of("current"));
    EXPECT_EQ(entries_of(keys.path()), (std::vector<std::string>{"team.kf"}));
}

}  // namespace
}  // namespace zentrel::e2e
