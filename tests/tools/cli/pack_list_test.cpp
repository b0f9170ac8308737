// zentrel pack, then list and test: every object kind, each block mode, password and key
// file, the title, the header flags, and the header bytes written.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "tests/tools/cli/cli_runner.h"
#include "tools/builder/parcel_writer.h"

#ifdef ZENTREL_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

using namespace cli_test;

// Times given to every source file, as the listing must show them.
constexpr std::int64_t modified_seconds = 981173106;  // 2001-02-03T04:05:06Z
// Half a second, which the listing prints in seven fractional digits as ".5000000" in
// modified_iso.
constexpr long modified_nanoseconds = 500000000;
// The access time has no nanosecond part, so accessed_iso carries no fraction.
constexpr std::int64_t accessed_seconds = 1015218367;  // 2002-03-04T05:06:07Z
const char* const modified_iso = "2001-02-03T04:05:06.5000000Z";
const char* const accessed_iso = "2002-03-04T05:06:07Z";

// Sets the access time and the modification time that the listing's accessed, written and created
// fields are checked against.
void set_times(const fs::path& path) {
    // utimensat takes the access time at index 0 and the modification time at index 1, so the
    // order here matters.
    const timespec times[2] = {{static_cast<time_t>(accessed_seconds), 0},
                               {static_cast<time_t>(modified_seconds), modified_nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The fixed seed 12345 gives the same 70000 bytes on every run. Most bytes follow a 13-letter
// cycle, and about one in seven is a second random draw, so the content compresses, but not to
// almost nothing.
std::string big_content() {
    std::mt19937 random(12345);
    std::string text;
    // When the first draw is a multiple of 7, a second draw supplies the byte. Otherwise the byte
    // is 'a' + i % 13.
    for (int i = 0; i < 70000; ++i) text.push_back(static_cast<char>(random() % 7 == 0 ? random() : 'a' + i % 13));
    return text;
}

// Gives the length of zlib level-9 output, which the tests expect to equal the listing's
// compressed field. Empty content gives 0, matching what an empty file is listed with.
std::size_t zlib_size(const std::string& content) {
    if (content.empty()) return 0;
    // compressBound is large enough for any input, and compress2 then shrinks length to the bytes
    // it actually wrote.
    uLongf length = compressBound(content.size());
    std::vector<Bytef> out(length);
    EXPECT_EQ(compress2(out.data(), &length, reinterpret_cast<const Bytef*>(content.data()), content.size(), 9), Z_OK);
    return length;
}

// read_only marks a file whose owner write bit is removed after it is written; the listing must
// then show attributes 0x00000001 instead of 0x00000020.
struct source_file {
    const char* relative;  // under src/
    std::string content;
    bool read_only;
};

// The source tree, the manifest and its files, and what the listing must show.
class packed_tree : public ::testing::Test {
protected:
    // The source tree has five files and the directories docs, docs/sub and the empty directory
    // empty. The assets directory holds the stub, the comments and everything the manifest names.
    void SetUp() override {
        files_ = {
            {"Zeta.txt", "capital letters sort first\n", false},
            {"docs/a.txt", "alpha\n", false},
            {"docs/empty.txt", "", false},
            {"docs/sub/big.bin", big_content(), false},
            {"readme.txt", "Hello from Zentrel.\n", true},
        };
        // create_directories also creates src and src/docs on the way to src/docs/sub.
        fs::create_directories(dir_ / "src/docs/sub");
        fs::create_directories(dir_ / "src/empty");
        for (const source_file& file : files_) {
            write_text(dir_ / "src" / file.relative, file.content);
            // The write bit can only be removed after the content is written, since the file
            // cannot be written once it is read-only.
            if (file.read_only) fs::permissions(dir_ / "src" / file.relative, fs::perms::owner_write, fs::perm_options::remove);
        }

        fs::create_directories(dir_ / "assets");
        write_text(dir_ / "assets/note.txt", "Read me\nsecond line\n");
        write_text(dir_ / "assets/pic.bmp", "BM not really a bitmap");
        write_text(dir_ / "assets/art.emf", "an enhanced metafile stand-in");
        write_text(dir_ / "assets/uninst.exe", "MZ uninstaller");
        write_text(dir_ / "assets/tool.dat", "tool data");
        write_text(dir_ / "assets/header.txt", "Terms:\nbe nice\n");
        // The manifest holds one line of each object kind, a blank line and a # comment line. The
        // shortcut's arguments field uses doubled quotes to carry a quote mark.
        write_text(dir_ / "assets/manifest.txt",
                   "# every object kind\n"
                   "shortcut \"Desktop|Demo\" \"ProgramFiles|Demo\\tool.dat\" \"/x \"\"y\"\"\" \"The demo\" \"\"\n"
                   "directory ProgramFiles|Demo\n"
                   "file-replace tool.dat ProgramFiles|Demo\\tool.dat 0x21\n"
                   "comment note.txt\n"
                   "colour-background #102030 #405060 vertical\n"
                   "\n"
                   "bitmap-background centre pic.bmp\n"
                   "metafile -5 10 300 200 art.emf\n"
                   "splash pic.bmp\n"
                   "uninstall \"Zentrel Demo\" uninst.exe\n");
        // The times are set after every file is written, because writing would move the
        // modification time.
        touch_all();
    }

    void touch_all() {
        for (const source_file& file : files_) set_times(dir_ / "src" / file.relative);
        // Only tool.dat and uninst.exe get fixed times, because only the file-replace and
        // uninstall objects built from them have their written time checked.
        for (const char* name : {"tool.dat", "uninst.exe"}) set_times(dir_ / "assets" / name);
    }

    scratch_dir dir_;
    std::vector<source_file> files_;
};

// mode_number is the last of the five cipher parameters that the listing and the header must show
// for this mode.
struct round_trip_case {
    const char* mode;
    unsigned mode_number;
    bool key_file;
};

std::string case_name(const ::testing::TestParamInfo<round_trip_case>& info) {
    // This gives test names such as "CBC_key_file" and "ECB_password".
    return std::string(info.param.mode) + (info.param.key_file ? "_key_file" : "_password");
}

class pack_list_round_trip : public packed_tree, public ::testing::WithParamInterface<round_trip_case> {};

void expect_file(const listed_object& object, const char* kind, const std::string& path, const std::string& content,
                 const char* attributes) {
    EXPECT_EQ(object.kind, kind) << path;
    EXPECT_EQ(object.field("path"), path);
    EXPECT_EQ(object.field("attributes"), attributes) << path;
    EXPECT_EQ(object.field("size"), std::to_string(content.size())) << path;
    EXPECT_EQ(object.field("compressed"), std::to_string(zlib_size(content))) << path;
    EXPECT_EQ(object.field("created"), modified_iso) << path;
    EXPECT_EQ(object.field("accessed"), accessed_iso) << path;
    EXPECT_EQ(object.field("written"), modified_iso) << path;
}

void expect_directory(const listed_object& object, const std::string& path) {
    EXPECT_EQ(object.kind, "directory") << path;
    EXPECT_EQ(object.field("path"), path);
    EXPECT_EQ(object.field("attributes"), "0x00000010") << path;
}

TEST_P(pack_list_round_trip, lists_every_object_as_packed) {
    const round_trip_case& param = GetParam();
    // Packing and reading use the same password unless a key file replaces it below.
    std::string credential_pack = "--password 'open sesame'";
    std::string credential_read = credential_pack;
    std::string record_id;
    std::string key_file_id;
    if (param.key_file) {
        // keygen lists four objects. Index 0 carries the key-file-id, and index 2 is the record
        // that --key-record 2 selects.
        const run_result keygen = run_zentrel(dir_.path(), "keygen -o team.kf --records 3");
        ASSERT_EQ(keygen.status, 0) << keygen.err;
        const std::vector<listed_object> ids = parse_listing(keygen.out);
        ASSERT_EQ(ids.size(), 4u);
        key_file_id = ids[0].field("key-file-id");
        record_id = ids[2].field("record");
        credential_pack = "--key-file team.kf --key-record 2";
        // Reading names only the key file: the parcel itself records which record was used, as
        // objects[3] shows.
        credential_read = "--key-file team.kf";
    }

    const run_result pack = run_zentrel(
        dir_.path(), "pack --stub assets/uninst.exe " + credential_pack + " --mode " + param.mode +
                         " --title 'Zentrel demo' --comment assets/header.txt --manifest assets/manifest.txt"
                         " -o parcel.exe src");
    ASSERT_EQ(pack.status, 0) << pack.err;
    // There are 4 directories: docs, docs\sub and empty from src, plus ProgramFiles|Demo from the
    // manifest. There are 6 files: the five source files plus the file-replace tool.dat. The
    // uninstaller is not counted.
    EXPECT_NE(pack.out.find("4 directories, 6 files"), std::string::npos) << pack.out;
    // A finished pack must leave no temporary file beside the parcel.
    EXPECT_FALSE(fs::exists(dir_ / "parcel.exe.partial"));

    const run_result list = run_zentrel(dir_.path(), "list " + credential_read + " parcel.exe");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    const std::vector<listed_object> objects = parse_listing(list.out);
    // The 23 objects are as follows. Indexes 0 to 4 are the title, flags, cipher, key and header
    // comment. Indexes 5 to 10 are the manifest's comment, backgrounds, metafile, splash and
    // uninstall. Indexes 11 to 18 are the source tree. Indexes 19 to 21 are the manifest's
    // directory, file-replace and shortcut. Index 22 is the total.
    ASSERT_EQ(objects.size(), 23u) << list.out;

    EXPECT_EQ(objects[0].field("title"), "Zentrel demo");
    // Giving --comment alone sets bit 31.
    EXPECT_EQ(objects[1].field("flags"), "0x80000000 comment");
    EXPECT_EQ(objects[2].field("cipher"), std::string("DES-") + param.mode);
    // The parameters 7, 8, 16 and 1 are fixed, and the mode number follows them. The same five
    // values appear as P0..P4 in the header bytes checked below.
    EXPECT_EQ(objects[2].field("parameters"), "7,8,16,1," + std::to_string(param.mode_number));
    if (param.key_file) {
        EXPECT_EQ(objects[3].field("key"), "key-file");
        EXPECT_EQ(objects[3].field("key-file-id"), key_file_id);
        EXPECT_EQ(objects[3].field("record"), record_id);
    } else {
        EXPECT_EQ(objects[3].field("key"), "password");
    }
    EXPECT_EQ(objects[4].kind, "header-comment");
    // "Terms:\nbe nice\n" is 15 characters. Each of its two LF line ends becomes CR LF, giving 17.
    EXPECT_EQ(objects[4].field("characters"), "17");  // CR LF line ends
    EXPECT_EQ(objects[4].text, (std::vector<std::string>{"Terms:", "be nice"}));

    EXPECT_EQ(objects[5].kind, "comment");
    // "Read me\nsecond line\n" is 20 characters, and its two line ends widened to CR LF make 22.
    EXPECT_EQ(objects[5].field("characters"), "22");
    EXPECT_EQ(objects[5].text, (std::vector<std::string>{"Read me", "second line"}));
    EXPECT_EQ(objects[6].kind, "colour-background");
    // #102030 is stored with its first pair in the low byte, so the bytes 10 20 30 read as
    // 0x00302010.
    EXPECT_EQ(objects[6].field("first"), "0x00302010");
    EXPECT_EQ(objects[6].field("second"), "0x00605040");
    EXPECT_EQ(objects[6].field("gradient"), "2 vertical");
    EXPECT_EQ(objects[7].kind, "bitmap-background");
    // The manifest said centre, not tile, so tile is 0.
    EXPECT_EQ(objects[7].field("tile"), "0");
    // "BM not really a bitmap" is 22 bytes long.
    EXPECT_EQ(objects[7].field("size"), "22");
    EXPECT_EQ(objects[7].field("compressed"), std::to_string(zlib_size("BM not really a bitmap")));
    EXPECT_EQ(objects[8].kind, "metafile");
    EXPECT_EQ(objects[8].field("rectangle"), "-5,10,300,200");
    EXPECT_EQ(objects[8].field("size"), "29");
    EXPECT_EQ(objects[9].kind, "splash");
    // The splash comes from the same pic.bmp as the bitmap background, so its size is also 22.
    EXPECT_EQ(objects[9].field("size"), "22");
    EXPECT_EQ(objects[10].kind, "uninstall");
    EXPECT_EQ(objects[10].field("name"), "Zentrel Demo");
    EXPECT_EQ(objects[10].field("size"), "14");
    EXPECT_EQ(objects[10].field("compressed"), std::to_string(zlib_size("MZ uninstaller")));
    // The uninstaller's written time is the modification time set on uninst.exe by touch_all.
    EXPECT_EQ(objects[10].field("written"), modified_iso);

    // Paths are ordered by bytes, so "Zeta.txt" comes before "docs". Each directory comes before
    // its contents, and separators are backslashes under the User| root.
    expect_file(objects[11], "file", "User|Zeta.txt", files_[0].content, "0x00000020");
    expect_directory(objects[12], "User|docs");
    expect_file(objects[13], "file", "User|docs\\a.txt", files_[1].content, "0x00000020");
    // An empty file must list a compressed size of 0, which zlib_size returns for "".
    expect_file(objects[14], "file", "User|docs\\empty.txt", "", "0x00000020");
    expect_directory(objects[15], "User|docs\\sub");
    expect_file(objects[16], "file", "User|docs\\sub\\big.bin", files_[3].content, "0x00000020");
    expect_directory(objects[17], "User|empty");
    // readme.txt lost its owner write bit in SetUp, so it lists the read-only attribute
    // 0x00000001.
    expect_file(objects[18], "file", "User|readme.txt", files_[4].content, "0x00000001");

    expect_directory(objects[19], "ProgramFiles|Demo");
    // The 0x21 attributes come from the manifest line rather than from the file's permissions.
    expect_file(objects[20], "file-replace", "ProgramFiles|Demo\\tool.dat", "tool data", "0x00000021");
    EXPECT_EQ(objects[21].kind, "shortcut");
    EXPECT_EQ(objects[21].field("link"), "Desktop|Demo");
    EXPECT_EQ(objects[21].field("target"), "ProgramFiles|Demo\\tool.dat");
    // The doubled quotes in the manifest, "/x ""y""", read back as single quote marks.
    EXPECT_EQ(objects[21].field("arguments"), "/x \"y\"");
    EXPECT_EQ(objects[21].field("description"), "The demo");
    EXPECT_EQ(objects[21].field("icon"), "");

    // The total counts the uninstaller (14 bytes), tool.dat (9 bytes) and the source files. The
    // bitmap, metafile and comments are not included.
    std::size_t bytes = 14 + 9;
    for (const source_file& file : files_) bytes += file.content.size();
    EXPECT_EQ(objects[22].kind, "total");
    EXPECT_EQ(objects[22].field("directories"), "4");
    EXPECT_EQ(objects[22].field("files"), "6");
    EXPECT_EQ(objects[22].field("bytes"), std::to_string(bytes));

    const run_result test = run_zentrel(dir_.path(), "test " + credential_read + " parcel.exe");
    EXPECT_EQ(test.status, 0) << test.err;
    // test prints exactly "OK" on success.
    EXPECT_EQ(test.out, "OK\n");
}

// The four modes are numbered 2 to 5, and each is run once with a password and once with a key
// file, giving eight cases.
INSTANTIATE_TEST_SUITE_P(modes_and_keys, pack_list_round_trip,
                         ::testing::Values(round_trip_case{"ECB", 2, false}, round_trip_case{"CBC", 3, false},
                                           round_trip_case{"CFB", 4, false}, round_trip_case{"OFB", 5, false},
                                           round_trip_case{"ECB", 2, true}, round_trip_case{"CBC", 3, true},
                                           round_trip_case{"CFB", 4, true}, round_trip_case{"OFB", 5, true}),
                         case_name);

// The parcel's own bytes: stub in front, header at the offset the trailer names, the digest
// over everything before it.
TEST_F(packed_tree, writes_stub_header_and_trailer) {
    // The mode is given in lower case here. The title holds non-ASCII characters so that the
    // UTF-16 bytes below can be checked.
    const run_result pack = run_zentrel(dir_.path(),
                                        "pack --stub assets/uninst.exe --password pw --mode ofb --title 'Größe ✓'"
                                        " --ask-target -o parcel.exe src");
    ASSERT_EQ(pack.status, 0) << pack.err;
    const std::vector<std::uint8_t> bytes = read_bytes(dir_ / "parcel.exe");
    const std::vector<std::uint8_t> stub = read_bytes(dir_ / "assets/uninst.exe");
    // The parcel must hold at least the stub, the 58 fixed header bytes and the 20-byte trailer.
    ASSERT_GT(bytes.size(), stub.size() + 58 + 20);
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), bytes.begin()));

    // The trailer is the last 20 bytes: a 4-byte header offset followed by the 16-byte digest.
    const std::size_t trailer = bytes.size() - 20;
    // The offset is read little-endian. The top byte is cast to unsigned before the shift so that
    // shifting it by 24 stays in unsigned arithmetic.
    const std::uint32_t header = bytes[trailer] | bytes[trailer + 1] << 8 | bytes[trailer + 2] << 16 |
                                 static_cast<std::uint32_t>(bytes[trailer + 3]) << 24;
    // The header begins right after the stub's bytes.
    ASSERT_EQ(header, stub.size());
    const std::uint8_t* h = bytes.data() + header;
    // The 72 bytes are the 58 fixed bytes (4 + 20 + 16 + 16 + 2) plus 14 bytes of title. All
    // fields are little-endian, so the ask-target flag 0x20000000 appears as 00 00 00 20. The
    // title "Größe ✓" is 7 UTF-16 units, and ✓ (U+2713) is written as 0x13 0x27.
    const std::uint8_t expected_fixed[] = {
        0x00, 0x00, 0x00, 0x20,                                                  // flags: ask-target
        7, 0, 0, 0, 8, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0,             // P0..P4, OFB
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                          // key_file_id
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,                          //
        0xF1, 0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                   // password key_id
        7, 0,                                                                    // title units
        'G', 0, 'r', 0, 0xF6, 0, 0xDF, 0, 'e', 0, ' ', 0, 0x13, 0x27,            // "Größe ✓"
    };
    EXPECT_EQ(std::vector<std::uint8_t>(h, h + sizeof expected_fixed),
              std::vector<std::uint8_t>(expected_fixed, expected_fixed + sizeof expected_fixed));
    // Encrypted data: whole DES blocks.
    EXPECT_EQ((bytes.size() - 20 - (header + 58 + 14)) % 8, 0u);

#ifdef ZENTREL_HAVE_OPENSSL
    unsigned char digest[16];
    unsigned int length = 0;
    // The MD5 covers every byte except the last 16, including the 4-byte header offset, and must
    // equal those last 16 bytes.
    ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size() - 16, digest, &length, EVP_md5(), nullptr), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(digest, digest + 16), std::vector<std::uint8_t>(bytes.end() - 16, bytes.end()));
#endif
}

struct flag_case {
    const char* options;
    const char* listed;  // the flags= line of the listing
};

class pack_flags : public packed_tree, public ::testing::WithParamInterface<flag_case> {};

// tool.dat serves as the stub here. The stub is prepended but not inspected in this test.
TEST_P(pack_flags, header_flags_follow_the_options) {
    const run_result pack = run_zentrel(
        dir_.path(), std::string("pack --stub assets/tool.dat --password pw -o parcel.exe src ") + GetParam().options);
    ASSERT_EQ(pack.status, 0) << pack.err;
    const run_result list = run_zentrel(dir_.path(), "list --password pw parcel.exe");
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<listed_object> objects = parse_listing(list.out);
    ASSERT_GT(objects.size(), 2u);
    // objects[1] is always the flags line, which holds the number and then the names of the known
    // bits that are set.
    EXPECT_EQ(objects[1].field("flags"), GetParam().listed);
    EXPECT_EQ(run_zentrel(dir_.path(), "test --password pw parcel.exe").status, 0);
}

// The listed mask 0xA0140018 is the OR of 0x80000000, 0x20000000, 0x00100000, 0x00040000, 0x10 and
// 0x8. --flags also accepts hexadecimal without the 0x prefix, and the listing prints it in upper
// case.
INSTANTIATE_TEST_SUITE_P(
    options, pack_flags,
    ::testing::Values(flag_case{"", "0x00000000"}, flag_case{"--no-summary", "0x00000008 no-summary"},
                      flag_case{"--case-insensitive", "0x00000010 case-insensitive"},
                      flag_case{"--second-summary", "0x00040000 second-summary"},
                      flag_case{"--check-privileges", "0x00100000 check-privileges"},
                      flag_case{"--ask-target", "0x20000000 ask-target"},
                      flag_case{"--comment assets/note.txt", "0x80000000 comment"},
                      flag_case{"--flags 0x101", "0x00000101"}, flag_case{"--flags 7fffffff", "0x7FFFFFFF no-summary "
                                                                                                "case-insensitive "
                                                                                                "second-summary "
                                                                                                "check-privileges "
                                                                                                "ask-target"},
                      // Bit 31 says a comment block follows: it is set exactly when there is one.
                      flag_case{"--flags 0x80000000", "0x00000000"},
                      flag_case{"--no-summary --case-insensitive --second-summary --check-privileges --ask-target "
                                "--comment assets/note.txt",
                                "0xA0140018 no-summary case-insensitive second-summary check-privileges ask-target "
                                "comment"}));

struct title_case {
    std::string argument;
    std::string listed;
};

class pack_title : public packed_tree, public ::testing::WithParamInterface<title_case> {};

// quote() keeps blanks, an empty string and non-ASCII titles as one shell argument.
TEST_P(pack_title, title_is_stored_and_read_as_the_extractor_reads_it) {
    const run_result pack = run_zentrel(dir_.path(), "pack --stub assets/tool.dat --password pw --title " +
                                                         quote(GetParam().argument) + " -o parcel.exe src");
    ASSERT_EQ(pack.status, 0) << pack.err;
    const run_result list = run_zentrel(dir_.path(), "list --password pw parcel.exe");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(parse_listing(list.out)[0].field("title"), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(titles, pack_title,
                         ::testing::Values(title_case{"", ""}, title_case{"Holiday photos", "Holiday photos"},
                                           title_case{"  blanks kept  ", "  blanks kept  "},
                                           title_case{"Ferien – Größe ✓", "Ferien – Größe ✓"},
                                           // The extractor keeps 79 code units of a longer title.
                                           title_case{std::string(100, 'x'), std::string(79, 'x')}));

// With --deterministic, two packs of the same tree must give identical bytes.
TEST_F(packed_tree, deterministic_output_repeats_byte_for_byte) {
    const std::string pack = "pack --stub assets/tool.dat --password pw --manifest assets/manifest.txt src ";
    ASSERT_EQ(run_zentrel(dir_.path(), pack + "--deterministic -o one.exe").status, 0);
    // Reading the sources during the first pack may move their access times, so they are reset
    // before the second pack.
    touch_all();
    ASSERT_EQ(run_zentrel(dir_.path(), pack + "--deterministic -o two.exe").status, 0);
    EXPECT_EQ(read_bytes(dir_ / "one.exe"), read_bytes(dir_ / "two.exe"));
    // Without --deterministic the start offset and filler are drawn at random. One draw can
    // match the fixed choice (offset 1, no filler bytes), so a few draws must not all match.
    bool any_differs = false;
    // The loop stops at the first random parcel that differs. Four draws that all match the fixed
    // choice fail the test.
    for (int draw = 0; draw < 4 && !any_differs; ++draw) {
        touch_all();
        ASSERT_EQ(run_zentrel(dir_.path(), pack + "-o random.exe").status, 0);
        any_differs = read_bytes(dir_ / "one.exe") != read_bytes(dir_ / "random.exe");
    }
    EXPECT_TRUE(any_differs);
    // Every start offset the packer may draw gives a parcel that reads back.
    for (unsigned offset : {1u, 17u, 33u}) {
        const std::string name = "offset" + std::to_string(offset) + ".exe";
        // --start-offset forces each offset that the packer may draw, so each layout is checked to
        // read back.
        ASSERT_EQ(run_zentrel(dir_.path(), pack + "--start-offset " + std::to_string(offset) + " -o " + name).status, 0);
        EXPECT_EQ(run_zentrel(dir_.path(), "test --password pw " + name).status, 0) << offset;
    }
}

TEST_F(packed_tree, symbolic_links_to_files_are_packed_as_the_file) {
    // The relative link resolves from src/docs to src/readme.txt and stays inside src.
    fs::create_symlink("../readme.txt", dir_ / "src/docs/link.txt");
    ASSERT_EQ(run_zentrel(dir_.path(), "pack --stub assets/tool.dat --password pw -o parcel.exe src").status, 0);
    const run_result list = run_zentrel(dir_.path(), "list --password pw parcel.exe");
    ASSERT_EQ(list.status, 0) << list.err;
    bool found = false;
    for (const listed_object& object : parse_listing(list.out)) {
        if (object.field("path") != "User|docs\\link.txt") continue;
        found = true;
        // The link is listed under its own name with the target's size, so it was packed as a file
        // rather than as a link.
        EXPECT_EQ(object.field("size"), std::to_string(files_[4].content.size()));
    }
    EXPECT_TRUE(found) << list.out;
}

TEST_F(packed_tree, a_parcel_of_a_manifest_alone) {
    const run_result pack =
        run_zentrel(dir_.path(), "pack --stub assets/tool.dat --password pw --manifest assets/manifest.txt -o p.exe");
    ASSERT_EQ(pack.status, 0) << pack.err;
    // With no source directory, the only objects counted are the manifest's directory,
    // ProgramFiles|Demo, and its file-replace tool.dat.
    EXPECT_NE(pack.out.find("1 directories, 1 files"), std::string::npos) << pack.out;
    EXPECT_EQ(run_zentrel(dir_.path(), "test --password pw p.exe").out, "OK\n");
}

// The output is never packed into itself, even when it lies in the source directory.
TEST_F(packed_tree, output_inside_the_source_is_left_out) {
    // The second pack runs while src/self.exe, written by the first pack, already lies in the
    // source tree.
    ASSERT_EQ(run_zentrel(dir_.path(), "pack --stub assets/tool.dat --password pw -o src/self.exe src").status, 0);
    ASSERT_EQ(run_zentrel(dir_.path(), "pack --stub assets/tool.dat --password pw -o src/self.exe src").status, 0);
    const run_result list = run_zentrel(dir_.path(), "list --password pw src/self.exe");
    ASSERT_EQ(list.status, 0) << list.err;
    // No listed path may contain self.exe.
    EXPECT_EQ(list.out.find("self.exe"), std::string::npos) << list.out;
}

}  // namespace

namespace {

using namespace cli_test;

// A name made of characters that only look like '.', '\\' and ':' packs from Linux as one
// name inside User|, as it is: the extractor keeps it one name in the target.
TEST(lookalike_names, pack_as_one_name) {
    // This test needs no manifest or assets, so it uses its own scratch directory rather than the
    // fixture.
    scratch_dir dir;
    write_text(dir / "stub.exe", "MZ stub");
    fs::create_directories(dir / "src");
    const std::string lookalike = "..\xef\xbc\xbc..\xef\xbc\xbcx\xef\xbc\x9a.txt";  // ..＼..＼x：.txt
    write_text(dir / "src" / lookalike, "look");
    ASSERT_EQ(run_zentrel(dir.path(), "pack --stub stub.exe --password pw -o parcel.exe src").status, 0);
    const run_result list = run_zentrel(dir.path(), "list --password pw parcel.exe");
    ASSERT_EQ(list.status, 0) << list.err;
    // The whole path followed by a newline must appear, so the name was not split at the lookalike
    // characters.
    EXPECT_NE(list.out.find("path=User|" + lookalike + "\n"), std::string::npos) << list.out;
}

}  // namespace
