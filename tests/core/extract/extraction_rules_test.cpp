// The extraction rules on an in-memory file system, driven by the real object parser with
// streams from the builder's writer: what is made, counted, asked, logged and handed to the
// host, for every object kind, and what a failing file system does to a run.
#include "core/extract/extraction_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/extract/memory_file_system.h"
#include "core/objects/object_stream.h"
#include "core/objects/uninstall_log_format.h"
#include "tools/builder/object_stream_writer.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// Three different 64-bit values, so a swap between creation, last access and last write fails one
// of the checks at 543 to 545.
constexpr file_times sample_times{124000000000000000ull, 125000000000000000ull, 126000000000000000ull};

// Each UTF-16 unit below 128 becomes its ASCII char and every other unit becomes '?', so a
// surrogate pair turns into two '?'. Logs and failure messages stay plain text.
std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Copies the characters as bytes, with no terminator, so "new" gives a 3-byte file.
bytes bytes_of(const std::string& text) { return bytes(text.begin(), text.end()); }

// A host whose directory IDs lead into C:\ and which answers the overwrite prompt from a
// script (Cancel once it is used up); it records everything it is asked and handed.
class scripted_host : public extraction_host {
public:
    // Starts false. ask_overwrite can set it, so the rules see a stop request at their next check.
    bool cancel_requested() override { return cancel; }
    // Logs one "target?" per call. The tests count these to see how often the rules ask for the
    // target directory, for example once per object in the directories test.
    void prepare_target_directory() override { log.push_back("target?"); }

    // A case-sensitive prefix match replaces only the first ID that fits. A path with no known ID
    // is left unchanged. For example, "User|docs\\notes.txt" becomes
    // "C:\\target\\docs\\notes.txt". A result that, with its terminator, would not fit
    // path_buffer_units throws sys_error 206 before the buffer is touched. The memcpy copies the
    // terminator too.
    void expand_ids(id_table table, char16_t* path) override {
        const std::u16string text(path);
        const auto replace = [&](const std::u16string& id, const std::u16string& base) {
            if (text.compare(0, id.size(), id) != 0) return false;
            const std::u16string expanded = base + text.substr(id.size());
            if (expanded.size() >= path_buffer_units) throw sys_error{206};
            std::memcpy(path, expanded.c_str(), (expanded.size() + 1) * sizeof(char16_t));
            return true;
        };
        if (table == id_table::system) {
            // Because of the short-circuit, Windows| is tried only when User| does not match. Any
            // table other than system knows only Desktop|.
            replace(u"User|", u"C:\\target\\") || replace(u"Windows|", u"C:\\windows\\");
        } else {
            replace(u"Desktop|", u"C:\\desktop\\");
        }
    }

    void show_file_name(const std::u16string& name) override { log.push_back("name " + narrow(name)); }

    // Hands out the scripted answers in order and gives Cancel once they run out. With
    // cancel_on_cancel_answer set, a Cancel also raises the stop flag, as the extractor's host
    // does.
    overwrite_answer ask_overwrite(const std::u16string& name) override {
        log.push_back("ask " + narrow(name));
        const overwrite_answer answer = next_answer < answers.size() ? answers[next_answer++] : overwrite_answer::cancel;
        if (answer == overwrite_answer::cancel && cancel_on_cancel_answer) cancel = true;
        return answer;
    }

    // All five fields are logged in order, so an empty icon file shows as a trailing ", )" in the
    // log checked at 642.
    void create_shortcut(const shortcut_fields& s) override {
        log.push_back("shortcut " + narrow(s.link) + " -> " + narrow(s.target) + " (" + narrow(s.arguments) + ", " +
                      narrow(s.description) + ", " + narrow(s.icon_file) + ")");
    }
    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override {
        log.push_back("colour " + std::to_string(first) + " " + std::to_string(second) + " " + std::to_string(gradient));
    }
    void begin_picture(const picture_object& picture) override {
        log.push_back("picture " + std::to_string(static_cast<int>(picture.kind)));
    }
    // Only the lengths are summed, so the total at finish_picture is the same however the data is
    // split into calls.
    void write_picture_data(const std::uint8_t*, std::size_t length) override { picture_bytes += length; }
    void finish_picture() override { log.push_back("picture done " + std::to_string(picture_bytes)); }
    void show_comment(const char16_t* text, std::size_t length) override {
        log.push_back("comment " + narrow(std::u16string(text, length)));
    }
    void run_uninstaller_registration(const std::u16string& path) override { log.push_back("register " + narrow(path)); }
    void register_uninstall(const std::u16string& name, const std::u16string& uninstaller,
                            const std::u16string& log_path) override {
        log.push_back("uninstall entry " + narrow(name) + " " + narrow(uninstaller) + " " + narrow(log_path));
    }

    std::vector<std::string> log;
    bool cancel = false;  // what cancel_requested answers
    bool cancel_on_cancel_answer = false;  // Cancel in the prompt asks the run to stop
    std::vector<overwrite_answer> answers;
    // Besides indexing the script, this also counts the prompts answered; the checks at 589 and
    // 603 read it that way.
    std::size_t next_answer = 0;
    // Accumulates over every picture of a run and is reset only when the host is replaced.
    std::size_t picture_bytes = 0;
};

// Only C:\target and C:\windows exist at the start. C:\desktop is missing, so the rules must
// create it and count it. files, host and counts outlive each extract call, so results pile up
// unless a test replaces them.
class extraction_rules_test : public testing::Test {
protected:
    // The looping tests call this again after replacing files, to put the two roots back.
    void SetUp() override {
        files.add_directory(u"C:\\target");
        files.add_directory(u"C:\\windows");
    }

    // Runs a stream through the parser into the rules, in runs of chunk bytes; then, like the
    // run, completes the uninstall registration.
    void extract(const std::function<void(object_stream_writer&)>& build, std::size_t chunk = 16384) {
        // Each call builds a fresh rules object and parser over the shared file system, host and
        // counts. The stream is fed in chunk-sized runs; a 10-byte stream with chunk 4 arrives as
        // 4, 4 and 2 bytes. check_end follows the last chunk, and the uninstall registration comes
        // only after it.
        memory_sink plaintext;
        object_stream_writer objects(plaintext);
        build(objects);
        extraction_rules rules(files, host, counts);
        object_parser parser(rules);
        parser.reset();
        for (std::size_t offset = 0; offset < plaintext.bytes.size(); offset += chunk) {
            const std::size_t count = std::min(chunk, plaintext.bytes.size() - offset);
            parser.feed(plaintext.bytes.data() + offset, count);
        }
        parser.check_end();
        rules.complete_uninstall_registration();
    }

    // Gives "<missing>" for an absent path, which no test writes as content, so a missing file is
    // never mistaken for an empty one (547).
    std::string content_of(const std::u16string& path) const {
        const memory_file_system::entry* file = files.lookup(path);
        if (file == nullptr) return "<missing>";
        return std::string(file->content.begin(), file->content.end());
    }
    // 0xFFFFFFFF marks an absent path, a value no test sets as attributes.
    std::uint32_t attributes_of(const std::u16string& path) const {
        const memory_file_system::entry* found = files.lookup(path);
        return found == nullptr ? 0xFFFFFFFFu : found->attributes;
    }

    memory_file_system files;
    scripted_host host;
    extraction_counts counts;
};

TEST_F(extraction_rules_test, directories_are_made_with_their_parents_counted_and_existing_ones_left_alone) {
    files.add_directory(u"C:\\target\\old");
    extract([](object_stream_writer& objects) {
        // One object makes three directories: a, a\b and a\b\c.
        objects.directory(0x10, u"User|a\\b\\c");  // a and b are missing
        // The directory already exists, so its attributes must stay 0x10 and not become 0x12.
        objects.directory(0x12, u"User|old");      // exists: other attributes are not set
        // The trailing backslash still names links. Its root C:\desktop is missing too and is
        // created first.
        objects.directory(0x10, u"Desktop|links\\");
        objects.end();
    });
    for (const char16_t* made : {u"C:\\target\\a", u"C:\\target\\a\\b", u"C:\\target\\a\\b\\c", u"C:\\desktop",
                                 u"C:\\desktop\\links"}) {
        ASSERT_NE(files.lookup(made), nullptr) << narrow(made);
        EXPECT_TRUE(files.lookup(made)->directory) << narrow(made);
    }
    EXPECT_EQ(attributes_of(u"C:\\target\\old"), 0x10u);
    // The five are a, a\b, a\b\c, C:\desktop and C:\desktop\links. The existing old directory is
    // not counted.
    EXPECT_EQ(counts.directories_created, 5u);
    // One target question per directory object: three objects, three entries.
    EXPECT_EQ(host.log, (std::vector<std::string>{"target?", "target?", "target?"}));
}

TEST_F(extraction_rules_test, files_get_their_content_times_and_attributes_and_are_counted) {
    extract([](object_stream_writer& objects) {
        const bytes notes = bytes_of("some notes");
        objects.file(TAG_FILE_ASK, 0x21, sample_times, u"User|docs\\notes.txt", memory_content(notes));
        objects.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|empty", empty_content());
        objects.end();
    });
    EXPECT_EQ(content_of(u"C:\\target\\docs\\notes.txt"), "some notes");
    EXPECT_EQ(attributes_of(u"C:\\target\\docs\\notes.txt"), 0x21u);
    const memory_file_system::entry* notes = files.lookup(u"C:\\target\\docs\\notes.txt");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->times.creation, sample_times.creation);
    EXPECT_EQ(notes->times.last_access, sample_times.last_access);
    EXPECT_EQ(notes->times.last_write, sample_times.last_write);
    EXPECT_FALSE(notes->open_for_writing);
    EXPECT_EQ(content_of(u"C:\\target\\empty"), "");
    // The empty file counts as decrypted. The 10 bytes are those of "some notes", and the one
    // directory made is docs.
    EXPECT_EQ(counts.files_decrypted, 2u);
    EXPECT_EQ(counts.bytes_written, 10u);
    EXPECT_EQ(counts.directories_created, 1u);
    // Each file is first preceded by a target question and then shown by its last path component.
    EXPECT_EQ(host.log, (std::vector<std::string>{"target?", "name notes.txt", "target?", "name empty"}));
}

// The overwrite answers over a row of existing files: which are written, which are asked.
TEST_F(extraction_rules_test, overwrite_answers_decide_for_this_file_or_all_later_ones) {
    struct answer_case {
        const char* what;
        std::vector<overwrite_answer> answers;
        std::string written;  // one letter per file: n(ew) or o(ld) content afterwards
        int asks;
    };
    using a = overwrite_answer;
    // A trace of "cancel skips the rest without asking": replace writes file 1, and cancel keeps
    // file 2 old. File 3 is then skipped with no prompt, so only two answers are used.
    // cancel_on_cancel_answer stays false here, so the run itself continues.
    const answer_case cases[] = {
        {"replace asks again", {a::replace, a::skip, a::replace}, "non", 3},
        {"replace all holds", {a::replace_all}, "nnn", 1},
        {"skip asks again", {a::skip, a::replace, a::skip}, "ono", 3},
        {"skip all holds", {a::skip_all}, "ooo", 1},
        {"cancel skips the rest without asking", {a::replace, a::cancel}, "noo", 2},
    };
    // Files, roots, host and counts are all rebuilt for each case, since the fixture members
    // persist between extract calls.
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.what);
        files = memory_file_system();
        SetUp();
        host = scripted_host();
        host.answers = c.answers;
        counts = extraction_counts();
        for (const char16_t* name : {u"C:\\target\\1", u"C:\\target\\2", u"C:\\target\\3"}) files.add_file(name, bytes_of("old"));
        extract([](object_stream_writer& objects) {
            for (const char16_t* name : {u"User|1", u"User|2", u"User|3"}) {
                objects.file(TAG_FILE_ASK, 0x20, sample_times, name, memory_content(bytes_of("new")));
            }
            objects.end();
        });
        std::string written;
        for (const char16_t* name : {u"C:\\target\\1", u"C:\\target\\2", u"C:\\target\\3"}) {
            written += content_of(name) == "new" ? 'n' : 'o';
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(static_cast<int>(host.next_answer), c.asks);
        // Only files actually written count as decrypted; a skipped file does not.
        EXPECT_EQ(counts.files_decrypted, static_cast<std::uint32_t>(std::count(written.begin(), written.end(), 'n')));
    }
}

TEST_F(extraction_rules_test, replacing_files_never_asks_and_a_new_file_is_never_asked_about) {
    files.add_file(u"C:\\target\\r", bytes_of("old"));
    extract([](object_stream_writer& objects) {
        objects.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|r", memory_content(bytes_of("new")));
        objects.file(TAG_FILE_ASK, 0x20, sample_times, u"User|fresh", memory_content(bytes_of("x")));
        objects.end();
    });
    EXPECT_EQ(content_of(u"C:\\target\\r"), "new");
    EXPECT_EQ(content_of(u"C:\\target\\fresh"), "x");
    // No prompt at all: the replace tag never asks, and fresh did not exist.
    EXPECT_EQ(host.next_answer, 0u);
}

// The uninstall log as the extractor writes it: header, then every directory, file and
// shortcut made after the record (skipped files too, existing directories not), checksum.
TEST_F(extraction_rules_test, the_uninstall_record_logs_what_comes_after_it_and_registers_once) {
    files.add_directory(u"C:\\target\\kept");
    files.add_file(u"C:\\target\\skipped.txt", bytes_of("old"));
    // The single scripted answer is for skipped.txt, the only existing file after the record.
    host.answers = {overwrite_answer::skip};
    extract([](object_stream_writer& objects) {
        objects.directory(0x10, u"User|before");  // before the record: not logged
        objects.uninstall(0x20, sample_times, u"MyApp", memory_content(bytes_of("uninstaller program")));
        // kept already exists, so no log entry is expected for it.
        objects.directory(0x10, u"User|kept");
        objects.directory(0x10, u"User|new\\deep");
        objects.file(TAG_FILE_ASK, 0x20, sample_times, u"User|skipped.txt", memory_content(bytes_of("new")));
        objects.shortcut({u"Desktop|App", u"User|new\\app.exe", u"/x", u"The app", u""});
        objects.end();
    });
    // The uninstaller lands under the fixed name ztuns.exe in the Windows root, not under the
    // record's name.
    EXPECT_EQ(content_of(u"C:\\windows\\ztuns.exe"), "uninstaller program");
    // Its 19 bytes are those of "uninstaller program".
    EXPECT_EQ(counts.files_decrypted, 0u);  // the uninstaller is not a counted file
    EXPECT_EQ(counts.bytes_written, 19u);   // its bytes are

    std::vector<std::uint8_t> expected = uninstall_log_header(u"MyApp", 5);
    const auto add_entry = [&](std::uint32_t type, std::uint32_t value, const std::u16string& path) {
        const bytes entry = uninstall_log_entry(type, value, path.c_str(), path.size());
        expected.insert(expected.end(), entry.begin(), entry.end());
    };
    add_entry(uninstall_entry_directory, uninstall_directory_value, u"C:\\target\\new");
    add_entry(uninstall_entry_directory, uninstall_directory_value, u"C:\\target\\new\\deep");
    // A skipped file is logged as if it had been written.
    add_entry(uninstall_entry_file, uninstall_file_value, u"C:\\target\\skipped.txt");
    // The shortcut's missing root directory is logged before the link itself, which gets ".lnk"
    // appended.
    add_entry(uninstall_entry_directory, uninstall_directory_value, u"C:\\desktop");
    add_entry(uninstall_entry_file, uninstall_file_value, u"C:\\desktop\\App.lnk");
    // The trailer carries a checksum computed from the preset over the header and all entries,
    // then appended.
    const bytes trailer =
        uninstall_log_trailer(update_uninstall_checksum(uninstall_checksum_preset, expected.data(), expected.size()));
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    const memory_file_system::entry* log = files.lookup(u"C:\\windows\\MyApp.asu");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->content, expected);

    // The registration runs right after the uninstaller is written, before the later objects. The
    // uninstall entry comes last, from complete_uninstall_registration.
    EXPECT_EQ(host.log, (std::vector<std::string>{
                            "target?", "target?", "register C:\\windows\\ztuns.exe", "target?", "target?", "target?",
                            "name skipped.txt", "ask skipped.txt", "target?",
                            "shortcut C:\\desktop\\App -> C:\\target\\new\\app.exe (/x, The app, )",
                            "uninstall entry MyApp C:\\windows\\ztuns.exe C:\\windows\\MyApp.asu"}));
}

TEST_F(extraction_rules_test, an_existing_log_means_the_uninstaller_registered_before) {
    files.add_file(u"C:\\windows\\MyApp.asu", bytes_of("an older log"));
    extract([](object_stream_writer& objects) {
        objects.uninstall(0x20, sample_times, u"MyApp", memory_content(bytes_of("u")));
        objects.end();
    });
    // The older log is taken as proof of an earlier registration, so no register call is made.
    EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "register C:\\windows\\ztuns.exe"), 0);
    // The log is rewritten rather than appended: a 10-byte header, the five UTF-16 units of
    // "MyApp" and the 4-byte trailer, 24 bytes in all, with no entries since nothing follows the
    // record.
    EXPECT_EQ(files.lookup(u"C:\\windows\\MyApp.asu")->content.size(), 10u + 2u * 5u + 4u);
    EXPECT_EQ(host.log.back(), "uninstall entry MyApp C:\\windows\\ztuns.exe C:\\windows\\MyApp.asu");
}

TEST_F(extraction_rules_test, windows_objects_go_to_the_host_in_stream_order) {
    const bytes picture(3000, 0x42);
    extract([&](object_stream_writer& objects) {
        objects.colour_background(1, 2, 1);
        objects.comment(u"Read me");
        objects.splash(0, memory_content(picture));
        objects.end();
    });
    // The host calls follow the stream order exactly. The splash's 3000 bytes arrive only as a
    // total at finish.
    EXPECT_EQ(host.log, (std::vector<std::string>{"colour 1 2 1", "comment Read me", "picture 2", "picture done 3000"}));
}

// Failures of the file system: each ends the run with its code (attributes with 18220 and
// the code for the system's text), and no file is left open.
TEST_F(extraction_rules_test, file_system_failures_end_the_run_with_their_code) {
    struct failure_case {
        const char* operation;
        std::int32_t code;
        message_id message;  // MSG_NONE: the sys_error itself
    };
    // The operation names are the ones the memory file system hands to its fault hook, as listed
    // at 732.
    const failure_case cases[] = {
        {"create_directory", 5, MSG_NONE},
        {"open", 32, MSG_NONE},
        {"write", SYS_DISK_FULL, MSG_NONE},
        {"set_times", 87, MSG_NONE},
        {"close", 1117, MSG_NONE},
        {"set_attributes", 5, MSG_CANT_SET_ATTRIBUTES},
        {"rename", 5, MSG_NONE},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.operation);
        files = memory_file_system();
        SetUp();
        // The hook fails only the named operation, with its code; every other call returns 0 and
        // succeeds. It captures c by reference, so it is cleared at 709 before the loop moves on.
        files.set_fault([&](const char* operation, const std::u16string&) {
            return std::strcmp(operation, c.operation) == 0 ? c.code : 0;
        });
        try {
            extract([](object_stream_writer& objects) {
                // The attributes 0x22 differ from a new file's 0x20, so set_attributes is really
                // called and can fail.
                objects.file(TAG_FILE_REPLACE, 0x22, sample_times, u"User|sub\\f", memory_content(bytes_of("data")));
                objects.end();
            });
            ADD_FAILURE() << "no failure";
        } catch (const sys_error& error) {
            EXPECT_EQ(c.message, MSG_NONE);
            EXPECT_EQ(error.code, c.code);
        } catch (const fatal_failure& failure) {
            EXPECT_EQ(failure.message, c.message);
            EXPECT_TRUE(failure.with_system_text);
            EXPECT_EQ(failure.system_code, c.code);
        }
        // The hook is cleared so the checks below read the file system without any fault.
        files.set_fault(nullptr);
        for (const std::u16string& path : files.paths()) {
            EXPECT_FALSE(files.lookup(path)->open_for_writing) << narrow(path);
            EXPECT_EQ(path.find(u"~ZT"), std::u16string::npos) << "left behind: " << narrow(path);
        }
        // The final name never appears, not even when only the rename fails.
        EXPECT_EQ(files.lookup(u"C:\\target\\sub\\f"), nullptr) << "a half-written file";
    }
}

// What a file costs the file system: one look at its name, one at its directory for all files
// in a row that share it, and no attribute call for the archive bit a new file has anyway.
TEST_F(extraction_rules_test, files_in_a_row_look_at_their_directory_once_and_set_only_other_attributes) {
    std::vector<std::string> calls;
    // The hook records every call and fails none.
    files.set_fault([&](const char* operation, const std::u16string& path) {
        calls.push_back(std::string(operation) + " " + narrow(path));
        return 0;
    });
    extract([](object_stream_writer& objects) {
        objects.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|sub\\a", memory_content(bytes_of("a")));
        objects.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|sub\\b", memory_content(bytes_of("b")));
        objects.file(TAG_FILE_REPLACE, 0x21, sample_times, u"User|sub\\c", memory_content(bytes_of("c")));
        objects.end();
    });
    // File a looks up its name, then walks up its parents until one exists (C:\target) and creates
    // sub. Its data goes to the temporary ~ZT0 beside it, and the times are set before close.
    // Files b and c look only at their own names. Only c, with 0x21, calls set_attributes. The
    // name ~ZT0 is reused because each earlier file was renamed away.
    const std::vector<std::string> expected = {
        "find C:\\target\\sub\\a", "find C:\\target\\sub", "find C:\\target", "create_directory C:\\target\\sub",
        "open C:\\target\\sub\\~ZT0", "write C:\\target\\sub\\~ZT0", "set_times C:\\target\\sub\\~ZT0",
        "close C:\\target\\sub\\~ZT0", "rename C:\\target\\sub\\~ZT0",
        "find C:\\target\\sub\\b", "open C:\\target\\sub\\~ZT0", "write C:\\target\\sub\\~ZT0",
        "set_times C:\\target\\sub\\~ZT0", "close C:\\target\\sub\\~ZT0", "rename C:\\target\\sub\\~ZT0",
        "find C:\\target\\sub\\c", "open C:\\target\\sub\\~ZT0", "write C:\\target\\sub\\~ZT0",
        "set_times C:\\target\\sub\\~ZT0", "close C:\\target\\sub\\~ZT0", "set_attributes C:\\target\\sub\\~ZT0",
        "rename C:\\target\\sub\\~ZT0",
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(attributes_of(u"C:\\target\\sub\\a"), 0x20u);
    EXPECT_EQ(attributes_of(u"C:\\target\\sub\\c"), 0x21u);
    EXPECT_EQ(content_of(u"C:\\target\\sub\\b"), "b");
}

// A file that replaces an existing one is written beside it and moved over it only when
// complete: a failure midway (here the disk fills up, or the file's block breaks) leaves the
// old file as it was, and no temporary file.
TEST_F(extraction_rules_test, a_failed_replacement_leaves_the_old_file_untouched) {
    struct replacement_case {
        const char* what;
        std::function<void(object_stream_writer&)> write;
        bool disk_full;
    };
    const bytes big(60000, 0x33);
    // Dropping the last 3 bytes leaves a deflate stream that ends early.
    bytes broken_block = deflate_bytes(big.data(), big.size());
    broken_block.resize(broken_block.size() - 3);  // the stream ends early
    const replacement_case cases[] = {
        {"disk full", [&](object_stream_writer& o) { o.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|old.txt", memory_content(big)); }, true},
        {"broken block", [&](object_stream_writer& o) {
             // The record is written by hand so that its length field announces the cut block's
             // size. The fields follow the order the writer uses for a file.
             o.raw_u32(TAG_FILE_REPLACE);
             o.raw_u32(0x20);
             o.raw_u64(sample_times.creation);
             o.raw_u64(sample_times.last_access);
             o.raw_u64(sample_times.last_write);
             o.raw_string(u"User|old.txt");
             o.raw_u64(broken_block.size());
             o.raw_bytes(broken_block);
             o.raw_u32(TAG_END);
         }, false},
    };
    for (const replacement_case& c : cases) {
        SCOPED_TRACE(c.what);
        files = memory_file_system();
        SetUp();
        // Attributes of 0x21 make any change to the old file's attributes visible at 793.
        files.add_file(u"C:\\target\\old.txt", bytes_of("the old content"), 0x21);
        std::size_t written = 0;
        if (c.disk_full) {
            // Counts write calls, not bytes: the first two bring the total to 16384 and 32768 and
            // pass. The third reaches 49152 and fails with SYS_DISK_FULL.
            files.set_fault([&](const char* operation, const std::u16string&) {
                if (std::strcmp(operation, "write") != 0) return 0;
                written += 16384;
                return written > 32768 ? static_cast<int>(SYS_DISK_FULL) : 0;
            });
        }
        EXPECT_ANY_THROW(extract([&](object_stream_writer& objects) {
            c.write(objects);
            // The broken case writes its own TAG_END, so end() is added only for the disk-full
            // case.
            if (c.disk_full) objects.end();
        }));
        files.set_fault(nullptr);
        EXPECT_EQ(content_of(u"C:\\target\\old.txt"), "the old content");
        EXPECT_EQ(attributes_of(u"C:\\target\\old.txt"), 0x21u);
        // The three paths are the two roots and the old file: no temporary file and no partial
        // copy.
        EXPECT_EQ(files.paths().size(), 3u) << "only the two roots and the old file";
    }
}

// Cancel is asked before each object: after Cancel in the overwrite prompt (which asks the run
// to stop, as the extractor's host does) nothing of the later objects is done.
TEST_F(extraction_rules_test, a_cancel_stops_before_the_next_object) {
    host.answers = {overwrite_answer::cancel};
    host.cancel_on_cancel_answer = true;
    files.add_file(u"C:\\target\\asked.txt", bytes_of("old"));
    try {
        extract([](object_stream_writer& objects) {
            objects.file(TAG_FILE_ASK, 0x20, sample_times, u"User|asked.txt", memory_content(bytes_of("new")));
            objects.directory(0x10, u"User|after");
            objects.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|later.txt", memory_content(bytes_of("x")));
            objects.end();
        });
        ADD_FAILURE() << "not stopped";
    } catch (const fatal_failure& failure) {
        EXPECT_EQ(failure.message, MSG_OPERATION_ABORTED);
    }
    EXPECT_EQ(content_of(u"C:\\target\\asked.txt"), "old");
    EXPECT_EQ(files.lookup(u"C:\\target\\after"), nullptr);
    EXPECT_EQ(files.lookup(u"C:\\target\\later.txt"), nullptr);
    // The log stops at the prompt, with no target question for the later directory. This shows the
    // stop is checked before any work on the next object.
    EXPECT_EQ(host.log, (std::vector<std::string>{"target?", "name asked.txt", "ask asked.txt"}));
}

TEST_F(extraction_rules_test, a_read_only_file_in_the_way_is_a_system_error) {
    // Attribute 0x01 marks the file read-only. The replace tag then fails with code 5 instead of
    // asking or writing.
    files.add_file(u"C:\\target\\locked", bytes_of("old"), 0x01);
    try {
        extract([](object_stream_writer& objects) {
            objects.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|locked", memory_content(bytes_of("new")));
            objects.end();
        });
        ADD_FAILURE() << "no failure";
    } catch (const sys_error& error) {
        EXPECT_EQ(error.code, 5);
    }
    EXPECT_EQ(content_of(u"C:\\target\\locked"), "old");
}

// A refused name ends the run with ERROR_INVALID_NAME before anything is made for its object.
TEST_F(extraction_rules_test, hostile_names_are_refused_before_anything_is_made) {
    struct hostile_case {
        const char* what;
        std::function<void(object_stream_writer&)> write;
    };
    const bytes data = bytes_of("payload");
    // Each case breaks exactly one rule: a parent step, a stream colon, a drive path, a device
    // name, a trailing dot, an empty final name after a separator, or an uninstall name holding
    // separators.
    const hostile_case cases[] = {
        {"file a level up", [&](object_stream_writer& o) { o.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|..\\x.txt", memory_content(data)); }},
        {"file two levels up", [&](object_stream_writer& o) { o.file(TAG_FILE_ASK, 0x20, sample_times, u"User|s\\..\\..\\x", memory_content(data)); }},
        {"file with a stream", [&](object_stream_writer& o) { o.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|a.txt:hidden", memory_content(data)); }},
        {"file on another drive", [&](object_stream_writer& o) { o.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|C:\\x.txt", memory_content(data)); }},
        {"file named CON", [&](object_stream_writer& o) { o.file(TAG_FILE_ASK, 0x20, sample_times, u"User|sub\\CON", memory_content(data)); }},
        {"file with a trailing dot", [&](object_stream_writer& o) { o.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|sub\\x.", memory_content(data)); }},
        {"file without a name", [&](object_stream_writer& o) { o.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|sub/dir\\", memory_content(data)); }},
        {"directory a level up", [&](object_stream_writer& o) { o.directory(0x10, u"Desktop|..\\escape"); }},
        {"shortcut a level up", [&](object_stream_writer& o) { o.shortcut({u"Desktop|..\\x", u"User|a", u"", u"", u""}); }},
        {"uninstall name with a path", [&](object_stream_writer& o) { o.uninstall(0x20, sample_times, u"..\\..\\users\\Public\\x", memory_content(data)); }},
        {"uninstall name nesting a key", [&](object_stream_writer& o) { o.uninstall(0x20, sample_times, u"Vendor\\Other", memory_content(data)); }},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.what);
        files = memory_file_system();
        SetUp();
        host = scripted_host();
        const std::vector<std::u16string> before = files.paths();
        try {
            extract([&](object_stream_writer& objects) {
                c.write(objects);
                objects.end();
            });
            ADD_FAILURE() << "accepted";
        } catch (const sys_error& error) {
            // Every refusal carries the same code, 123.
            EXPECT_EQ(error.code, 123);
        }
        // Even parent directories must not have been created.
        EXPECT_EQ(files.paths(), before);
        // The host may only have been asked for the target: no name shown, no shortcut and no
        // registration.
        for (const std::string& line : host.log) EXPECT_EQ(line, "target?");
    }
}

TEST_F(extraction_rules_test, results_do_not_depend_on_how_the_stream_is_cut) {
    const auto build = [](object_stream_writer& objects) {
        objects.uninstall(0x20, sample_times, u"A", memory_content(bytes_of("u")));
        objects.directory(0x10, u"User|d");
        // 40000 bytes of file data run past the default 16384-byte chunk, so even the uncut
        // reference is fed in pieces.
        objects.file(TAG_FILE_ASK, 0x20, sample_times, u"User|d\\f", memory_content(bytes(40000, 7)));
        objects.end();
    };
    extract(build);
    const std::vector<std::string> whole_log = host.log;
    const bytes whole_file = files.lookup(u"C:\\target\\d\\f")->content;
    const bytes whole_uninstall_log = files.lookup(u"C:\\windows\\A.asu")->content;
    // Chunks of 1 and 7 bytes split every field and tag. Chunks of 4096 split the file data inside
    // its blocks.
    for (std::size_t chunk : {1u, 7u, 4096u}) {
        SCOPED_TRACE(chunk);
        files = memory_file_system();
        SetUp();
        host = scripted_host();
        extract(build, chunk);
        // The host log, the file and the uninstall log must all be byte for byte those of the
        // 16384-byte run.
        EXPECT_EQ(host.log, whole_log);
        EXPECT_EQ(files.lookup(u"C:\\target\\d\\f")->content, whole_file);
        EXPECT_EQ(files.lookup(u"C:\\windows\\A.asu")->content, whole_uninstall_log);
    }
}

}  // namespace
}  // namespace zentrel
