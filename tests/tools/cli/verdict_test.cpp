// zentrel test and list on parcels that are sound, damaged, or opened with the wrong key:
// the verdict, the exit status and the extractor's message with its id.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "tests/tools/cli/cli_runner.h"
#include "tools/builder/parcel_writer.h"

namespace {

using namespace cli_test;

// Lower-cases byte by byte; the cast to unsigned char keeps bytes of 0x80 and above valid for
// std::tolower, so UTF-8 text passes through without undefined behaviour.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads a little-endian 32-bit value at `at`, which needs at + 3 < bytes.size(); bytes B8 0B 00 00
// give 3000. The top byte is widened to uint32 first, since an int shifted left by 24 would
// overflow for bytes of 0x80 and above.
std::uint32_t load32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// One password parcel and one key file parcel (made with record 2 of a three-record file),
// shared by the tests below.
class verdicts : public ::testing::Test {
protected:
    // Builds everything once for the whole suite, in the shared scratch directory. An ASSERT
    // failure returns from this function early, so later parcels are never made and the tests that
    // use them fail.
    static void SetUpTestSuite() {
        dir_ = new scratch_dir;
        // A fixed seed makes the 3000 stub bytes the same on every run, so offsets and results can
        // be reproduced.
        std::mt19937 random(7);
        std::vector<std::uint8_t> stub(3000);
        for (std::uint8_t& byte : stub) byte = static_cast<std::uint8_t>(random());
        // Kept so the digest test can check that the header offset stored in the parcel equals the
        // stub length.
        stub_size_ = stub.size();
        write_bytes(*dir_ / "stub.exe", stub);
        fs::create_directories(*dir_ / "src/docs");
        write_text(*dir_ / "src/readme.txt", "Hello from Zentrel.\n");
        std::string numbers;
        for (int i = 0; i < 20000; ++i) numbers += std::to_string(i) + "\n";
        write_text(*dir_ / "src/docs/numbers.txt", numbers);

        // Two independent key files with three records each; other.kf serves as the wrong key
        // file.
        ASSERT_EQ(run_zentrel(dir_->path(), "keygen -o team.kf --records 3").status, 0);
        ASSERT_EQ(run_zentrel(dir_->path(), "keygen -o other.kf --records 3").status, 0);
        // The single quotes keep the space inside one password argument when the command line is
        // split.
        ASSERT_EQ(run_zentrel(dir_->path(), "pack --stub stub.exe --password 'open sesame' --title Verdicts "
                                            "-o good.exe src").status, 0);
        // Packed from record 2 in cfb mode; the tests read it back with team.kf and no record
        // number.
        ASSERT_EQ(run_zentrel(dir_->path(), "pack --stub stub.exe --key-file team.kf --key-record 2 --mode cfb "
                                            "-o keyed.exe src").status, 0);
    }
    // Deletes the directory made in SetUpTestSuite and clears the pointer, so a later suite cannot
    // reach the freed object.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Runs zentrel with the scratch directory as its working directory, so bare file names such as
    // good.exe resolve there.
    static run_result run(const std::string& arguments) { return run_zentrel(dir_->path(), arguments); }

    // Kept behind a pointer because it must live from SetUpTestSuite to TearDownTestSuite, across
    // every test of the suite.
    static scratch_dir* dir_;
    static std::size_t stub_size_;
};

scratch_dir* verdicts::dir_ = nullptr;
std::size_t verdicts::stub_size_ = 0;

// A sound parcel must give exit status 0, exactly "OK\n" on stdout and nothing on stderr, both for
// the password parcel and for the key file parcel.
TEST_F(verdicts, sound_parcels_pass) {
    for (const char* command : {"test --password 'open sesame' good.exe", "test --key-file team.kf keyed.exe"}) {
        const run_result result = run(command);
        EXPECT_EQ(result.status, 0) << command << ": " << result.err;
        EXPECT_EQ(result.out, "OK\n") << command;
        EXPECT_EQ(result.err, "") << command;
    }
    // The white space of a password is normalised as the extractor does, on both sides.
    EXPECT_EQ(run("test --password '  open \t  sesame ' good.exe").status, 0);
}

// Any byte changed anywhere, the digest's own bytes and the header offset included.
TEST_F(verdicts, a_changed_byte_anywhere_fails_the_digest) {
    // The parcel ends with a 20-byte trailer: a 4-byte header offset at size - 20, then a 16-byte
    // digest at size - 16.
    const std::vector<std::uint8_t> good = read_bytes(*dir_ / "good.exe");
    const std::size_t size = good.size();
    const std::size_t header = load32(good, size - 20);
    // The header follows the stub directly, so its offset must be 3000.
    ASSERT_EQ(header, stub_size_);
    // Offsets cover the stub, fields at fixed distances from the header, the data, the trailer's
    // offset and both ends of the digest; the middle lies halfway between the header and the end
    // of the file.
    const struct {
        const char* where;
        std::size_t offset;
    } places[] = {
        {"first stub byte", 0},          {"last stub byte", stub_size_ - 1}, {"header flags", header},
        {"cipher parameter P0", header + 4}, {"key id", header + 40},       {"title", header + 60},
        {"first data byte", header + 58 + 16}, {"middle of the data", (header + size) / 2},
        {"last data byte", size - 21},   {"header offset", size - 20},      {"first digest byte", size - 16},
        {"last digest byte", size - 1},
    };
    for (const auto& place : places) {
        std::vector<std::uint8_t> bytes = good;
        // Flipping only the lowest bit is the smallest possible change. Each place starts from a
        // fresh copy, so exactly one byte differs from good.exe.
        bytes[place.offset] ^= 0x01;
        write_bytes(*dir_ / "damaged.exe", bytes);
        // Both commands must reject the damage, with status 1 and message 18010, wherever the byte
        // lies.
        for (const char* command : {"test", "list"}) {
            const run_result result = run(std::string(command) + " --password 'open sesame' damaged.exe");
            EXPECT_EQ(result.status, 1) << place.where;
            EXPECT_EQ(result.err, "zentrel: Invalid or corrupted data file. (18010)\n") << place.where;
        }
    }
}

// Dropping one byte or half the parcel gives the corrupted-data verdict 18010. Keeping 10 bytes or
// none, fewer than the 20 trailing bytes, gives the end-of-file error 18040 instead.
TEST_F(verdicts, cut_parcels_fail) {
    const std::vector<std::uint8_t> good = read_bytes(*dir_ / "good.exe");
    const struct {
        std::size_t keep;
        const char* error;
    } cuts[] = {
        {good.size() - 1, "zentrel: Invalid or corrupted data file. (18010)\n"},
        {good.size() / 2, "zentrel: Invalid or corrupted data file. (18010)\n"},
        {10, "zentrel: I/O or other system error. cut.exe: unexpected end of file (18040)\n"},
        {0, "zentrel: I/O or other system error. cut.exe: unexpected end of file (18040)\n"},
    };
    for (const auto& cut : cuts) {
        // Writes the first cut.keep bytes; with keep 0 the file is empty.
        write_bytes(*dir_ / "cut.exe", std::vector<std::uint8_t>(good.begin(), good.begin() + cut.keep));
        const run_result result = run("test --password 'open sesame' cut.exe");
        EXPECT_EQ(result.status, 1) << cut.keep;
        EXPECT_EQ(result.err, cut.error) << cut.keep;
        // A failure must print nothing on stdout, so no partial "OK" appears.
        EXPECT_EQ(result.out, "") << cut.keep;
    }
    // A missing file gives the system error 18040, with the file name and the operating system's
    // reason in the message.
    const run_result missing = run("test --password x no-such.exe");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "zentrel: I/O or other system error. no-such.exe: cannot open: No such file or directory (18040)\n");
}

TEST_F(verdicts, a_wrong_password_names_itself_as_the_probable_reason) {
    for (const char* password : {"open sesamE", "wrong", "open sesame!", "open sesam", "x"}) {
        for (const char* command : {"test", "list"}) {
            const run_result result = run(std::string(command) + " --password " + quote(password) + " good.exe");
            EXPECT_EQ(result.status, 1) << password;
            // Checked case-insensitively, so only the words matter and not how the extractor's
            // message capitalises them.
            EXPECT_NE(lower(result.err).find("wrong password"), std::string::npos) << password << ": " << result.err;
            // rfind with position 0 can only match at the start, so this checks that the message
            // begins with "zentrel: ".
            EXPECT_EQ(result.err.rfind("zentrel: ", 0), 0u) << result.err;
            EXPECT_NE(result.out, "OK\n");
        }
    }
}

// change edits a copy of team.kf in place; an empty error means the changed file must still open
// keyed.exe.
struct key_file_case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;  // applied to team.kf's bytes
    const char* error;
};

// The cases imply a 578-byte file header followed by 528-byte records. Resizing to 578 + 528 keeps
// only record 1, so record 2 is missing; byte 578 + 528 + 3 = 1109 lies inside record 2. Bytes 16
// and 17 hold a little-endian version: 01 02 is 513 and is refused, 00 02 is 512 and is accepted.
TEST_F(verdicts, key_file_failures_carry_the_extractors_message) {
    const std::vector<std::uint8_t> team = read_bytes(*dir_ / "team.kf");
    const key_file_case cases[] = {
        {"intact", [](std::vector<std::uint8_t>&) {}, ""},
        {"another key file", [&](std::vector<std::uint8_t>& bytes) { bytes = read_bytes(*dir_ / "other.kf"); },
         "zentrel: Wrong key file. (18110)\n"},
        {"the record is missing", [](std::vector<std::uint8_t>& bytes) { bytes.resize(578 + 528); },
         "zentrel: Key not found (probably corrupted key file). (18120)\n"},
        {"the record's identifier changed", [](std::vector<std::uint8_t>& bytes) { bytes[578 + 528 + 3] ^= 1; },
         "zentrel: Key not found (probably corrupted key file). (18120)\n"},
        {"cut inside the first record", [](std::vector<std::uint8_t>& bytes) { bytes.resize(578 + 100); },
         "zentrel: I/O or other system error. k.kf: unexpected end of file (18040)\n"},
        {"no record at all", [](std::vector<std::uint8_t>& bytes) { bytes.resize(578); },
         "zentrel: I/O or other system error. k.kf: unexpected end of file (18040)\n"},
        {"not a key file", [](std::vector<std::uint8_t>& bytes) { bytes[0] ^= 1; },
         "zentrel: Invalid key file. (18090)\n"},
        {"version 513", [](std::vector<std::uint8_t>& bytes) { bytes[16] = 0x01, bytes[17] = 0x02; },
         "zentrel: Invalid key file version. (18100)\n"},
        {"version 512", [](std::vector<std::uint8_t>& bytes) { bytes[16] = 0x00, bytes[17] = 0x02; }, ""},
    };
    // Each case starts from a fresh copy and is written as k.kf, which is why the end-of-file
    // messages name k.kf.
    for (const key_file_case& c : cases) {
        std::vector<std::uint8_t> bytes = team;
        c.change(bytes);
        write_bytes(*dir_ / "k.kf", bytes);
        const run_result result = run("test --key-file k.kf keyed.exe");
        // A case that expects a message must exit with 1; a case that expects none must exit with
        // 0.
        EXPECT_EQ(result.status, c.error[0] ? 1 : 0) << c.what;
        EXPECT_EQ(result.err, c.error) << c.what;
    }
    // A key file stands in for a password nowhere, and the other way round.
    const run_result no_password = run("test --key-file team.kf good.exe");
    // Without the credential the parcel needs, the error names the missing option: --password for
    // good.exe, --key-file for keyed.exe.
    EXPECT_EQ(no_password.status, 1);
    EXPECT_NE(no_password.err.find("--password"), std::string::npos) << no_password.err;
    const run_result no_key_file = run("test --password 'open sesame' keyed.exe");
    EXPECT_EQ(no_key_file.status, 1);
    EXPECT_NE(no_key_file.err.find("--key-file"), std::string::npos) << no_key_file.err;
}

// pack accepts these key ids (status 0), but test and list must refuse the result with the same
// codes the extractor uses, 18070 and 18080.
TEST_F(verdicts, reserved_key_ids_are_refused_as_the_extractor_refuses_them) {
    const struct {
        const char* key_id;
        const char* error;
    } cases[] = {
        {"E2AF0100000000000000000000000000", "zentrel: This stub version does not support raw keys. (18070)\n"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "zentrel: Invalid key. (18080)\n"},
    };
    for (const auto& c : cases) {
        // raw.exe is rewritten for each case; ASSERT stops the test if pack fails, since the
        // checks below would then be meaningless.
        ASSERT_EQ(run(std::string("pack --stub stub.exe --password pw --key-id ") + c.key_id + " -o raw.exe src").status,
                  0);
        for (const char* command : {"test", "list"}) {
            const run_result result = run(std::string(command) + " --password pw raw.exe");
            EXPECT_EQ(result.status, 1) << c.key_id;
            EXPECT_EQ(result.err, c.error) << c.key_id;
        }
    }
}

// pack_options is appended to a fixed pack command; opens is whether read_password must open the
// result.
struct case_case {
    const char* pack_options;
    const char* read_password;
    bool opens;
};

// Only A..Z are folded. With --case-insensitive, "sECRET" opens a parcel packed with "Secret";
// without it, it does not. Ä is not folded, so "äbc" fails against "ÄBC" while "Äbc" opens it.
TEST_F(verdicts, case_insensitive_passwords_lower_case_ascii_letters_only) {
    const case_case cases[] = {
        {"--password Secret --case-insensitive", "sECRET", true},
        {"--password Secret --case-insensitive", "Secret", true},
        {"--password Secret", "sECRET", false},
        {"--password Secret", "Secret", true},
        {"--password ÄBC --case-insensitive", "äbc", false},  // only A..Z are folded
        {"--password ÄBC --case-insensitive", "Äbc", true},
    };
    for (const case_case& c : cases) {
        // case.exe is packed again for every case, so each case is checked against its own
        // options.
        ASSERT_EQ(run(std::string("pack --stub stub.exe -o case.exe src ") + c.pack_options).status, 0);
        const run_result result = run(std::string("test --password ") + quote(c.read_password) + " case.exe");
        EXPECT_EQ(result.status, c.opens ? 0 : 1) << c.pack_options << " / " << c.read_password << ": " << result.err;
    }
}

// 512 characters are accepted both when packing and when reading. 513 is refused with status 2 and
// message 18140, and no output file is left behind.
TEST_F(verdicts, passwords_up_to_512_characters) {
    ASSERT_EQ(run("pack --stub stub.exe --password " + std::string(512, 'p') + " -o long.exe src").status, 0);
    EXPECT_EQ(run("test --password " + std::string(512, 'p') + " long.exe").status, 0);
    const run_result too_long = run("pack --stub stub.exe --password " + std::string(513, 'p') + " -o long2.exe src");
    EXPECT_EQ(too_long.status, 2);
    EXPECT_EQ(too_long.err, "zentrel: Too long password (must be 512 chars max). (18140)\n");
    EXPECT_FALSE(fs::exists(*dir_ / "long2.exe"));
}

// Parcels made with the builder directly, holding what pack never writes: the listing must
// follow the parser through each of them, and fail with the extractor's message where the
// extractor fails.
struct crafted_case {
    // Names the case in failure messages.
    const char* what;
    // Writes the objects that build_parcel places in the parcel, bypassing the checks pack makes.
    std::function<void(zentrel::object_stream_writer&)> objects;
    int status;
    const char* expected;  // in the output (status 0) or the error (status 1)
};

// Times 1, 2 and 3 are printed as 100-ns ticks from 1601-01-01, so tick 1 is 00:00:00.0000001Z. A
// missing end tag is accepted, objects after an end tag are still listed, and a line feed in a
// name is printed as \x0A so it cannot start a fake line. A path limit of 259 code units makes 260
// fail. Writing only 16 bits where the 32-bit attributes belong ends the data inside the object.
TEST_F(verdicts, lists_crafted_object_streams) {
    const std::vector<std::uint8_t> content = {'a', 'b', 'c'};
    const zentrel::file_times times{1, 2, 3};
    const crafted_case cases[] = {
        {"a file with an empty path, then another file",
         [&](zentrel::object_stream_writer& objects) {
             objects.file(zentrel::TAG_FILE_ASK, 0x20, times, u"", zentrel::memory_content(content));
             objects.file(zentrel::TAG_FILE_REPLACE, 0x21, times, u"User|b", zentrel::memory_content(content));
             objects.end();
         },
         0,
         "file attributes=0x00000020 size=3 compressed=11 created=1601-01-01T00:00:00.0000001Z "
         "accessed=1601-01-01T00:00:00.0000002Z written=1601-01-01T00:00:00.0000003Z path=\n"
         "file-replace attributes=0x00000021 size=3 compressed=11"},
        {"an uninstall record with an empty name",
         [&](zentrel::object_stream_writer& objects) {
             objects.uninstall(0x20, times, u"", zentrel::memory_content(content));
             objects.file(zentrel::TAG_FILE_ASK, 0x20, times, u"User|c", zentrel::memory_content(content));
         },
         0, "uninstall attributes=0x00000020 size=3 compressed=11"},
        {"no end tag after the last object",
         [&](zentrel::object_stream_writer& objects) { objects.directory(0x10, u"User|d"); }, 0,
         "directory attributes=0x00000010 path=User|d\ntotal directories=1"},
        {"objects after an end tag",
         [&](zentrel::object_stream_writer& objects) {
             objects.end();
             objects.directory(0x10, u"User|after");
             objects.end();
         },
         0, "path=User|after"},
        {"a name with a line feed cannot fake a line",
         [&](zentrel::object_stream_writer& objects) {
             objects.directory(0x10, u"User|x\ndirectory attributes=0x00000010 path=fake");
             objects.end();
         },
         0, "path=User|x\\x0Adirectory attributes=0x00000010 path=fake\n"},
        {"two uninstall records",
         [&](zentrel::object_stream_writer& objects) {
             objects.uninstall(0x20, times, u"one", zentrel::memory_content(content));
             objects.uninstall(0x20, times, u"two", zentrel::memory_content(content));
         },
         1, "zentrel: Invalid parcel file. (Multiple uninstall records). (18350)\n"},
        {"an unknown tag",
         [&](zentrel::object_stream_writer& objects) { objects.raw_u32(0x7A25ABCD); }, 1,
         "zentrel: Unknown object. (Probable reason is wrong password). (18210)\n"},
        {"an unsupported tag",
         [&](zentrel::object_stream_writer& objects) { objects.raw_u32(zentrel::TAG_UNSUPPORTED_4FBE); }, 1,
         "zentrel: Unsupported object. (Probable reason is wrong password). (18200)\n"},
        {"a path longer than 259 code units",
         [&](zentrel::object_stream_writer& objects) {
             objects.raw_u32(zentrel::TAG_DIRECTORY);
             objects.raw_u32(0x10);
             objects.raw_string(std::u16string(260, u'x'));
         },
         1, "zentrel: Corrupted data or wrong password. (18060)\n"},
        {"data ending inside an object",
         [&](zentrel::object_stream_writer& objects) {
             objects.raw_u32(zentrel::TAG_DIRECTORY);
             objects.raw_u16(0x10);
         },
         1, "zentrel: Corrupted data or wrong password. (18060)\n"},
    };
    // One key for every case, derived from "pw" to match --password pw on the command line.
    const zentrel::parcel_key key = zentrel::password_key(u"pw", false);
    for (const crafted_case& c : cases) {
        zentrel::parcel_options options;
        const std::vector<std::uint8_t> parcel =
            zentrel::build_parcel(std::vector<std::uint8_t>(100, 0x4D), key, options, c.objects);
        write_bytes(*dir_ / "crafted.exe", parcel);
        const run_result list = run("list --password pw crafted.exe");
        EXPECT_EQ(list.status, c.status) << c.what << ": " << list.err;
        // Success cases look for a substring of the listing; failure cases compare the whole error
        // line.
        if (c.status == 0) {
            EXPECT_NE(list.out.find(c.expected), std::string::npos) << c.what << ":\n" << list.out;
        } else {
            EXPECT_EQ(list.err, c.expected) << c.what;
        }
        // test must reach the same verdict as list, because both follow the same parse.
        EXPECT_EQ(run("test --password pw crafted.exe").status, c.status) << c.what;
    }
}

// The password a user types in UTF-8 gives the key the builder derives from its UTF-16 text.
TEST_F(verdicts, non_ascii_passwords_are_hashed_as_utf16) {
    // The password mixes Latin letters, the euro sign and 𝄞, which takes a surrogate pair in
    // UTF-16, so the conversion has to handle characters beyond the first plane.
    const zentrel::parcel_key key = zentrel::password_key(u"pässwörd €𝄞", false);
    const std::vector<std::uint8_t> parcel = zentrel::build_parcel(
        std::vector<std::uint8_t>(10, 0), key, zentrel::parcel_options(),
        [](zentrel::object_stream_writer& objects) { objects.directory(0x10, u"User|x"); });
    write_bytes(*dir_ / "utf16.exe", parcel);
    EXPECT_EQ(run("test --password 'pässwörd €𝄞' utf16.exe").status, 0);
    // One letter changed, o for ö, must fail.
    EXPECT_EQ(run("test --password 'passwörd €𝄞' utf16.exe").status, 1);
    // printf '\377' produces the single byte 0xFF, which is not valid UTF-8. The expected status 2
    // separates this from status 1, which marks a rejected parcel.
    const run_result not_utf8 = run("test --password \"$(printf '\\377')\" utf16.exe");
    EXPECT_EQ(not_utf8.status, 2);
}

}  // namespace
