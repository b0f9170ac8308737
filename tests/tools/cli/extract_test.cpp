// zentrel extract, run as a user runs it: every object kind and block mode extracts to the
// right tree with contents, times and modes; Windows-only objects are reported and skipped;
// a wrong key or a damaged parcel ends with the extractor's message and no half-written file;
// hostile names and a planted symbolic link never lead a write outside the target.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <random>

#include "core/crypto/md5_digest.h"
#include "core/objects/object_tags.h"
#include "tests/tools/cli/cli_runner.h"
#include "tools/builder/object_stream_writer.h"
#include "tools/builder/parcel_writer.h"

namespace {

using namespace cli_test;

// Both are Unix seconds. set_times stamps them on the packed sources, and the checks compare
// st_mtim.tv_sec with written_seconds exactly, so packing and extracting must keep at least whole
// seconds.
constexpr std::int64_t written_seconds = 981173106;   // 2001-02-03T04:05:06Z
constexpr std::int64_t accessed_seconds = 1015218367;  // 2002-03-04T05:06:07Z

// utimensat takes the access time first, then the modification time. AT_SYMLINK_NOFOLLOW stamps a
// link itself rather than its target. ASSERT_EQ in a void helper returns only from the helper, so
// the test calling it goes on after a failure.
void set_times(const fs::path& path) {
    const struct timespec times[2] = {{accessed_seconds, 0}, {written_seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// lstat describes a symbolic link itself, so a link left in the output is seen as a link and not
// as what it points to. The result of lstat is not checked: for a missing path the zero-filled
// struct comes back, with no write bits and a time of 0.
struct stat status_of(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// True when any of the owner, group or other write bits (0222) is set. A read-only result must
// have all three cleared.
bool writable(const fs::path& path) { return (status_of(path).st_mode & 0222) != 0; }

// The fixed seed 11 makes every call yield the same 300000 lowercase letters. The fixture writes
// this text, and the expected tree calls the function again to compare with it.
std::string big_content() {
    std::mt19937 random(11);
    std::string text;
    for (int i = 0; i < 300000; ++i) text += static_cast<char>('a' + random() % 26);
    return text;
}

// Every file below a directory, relative, with its content ("<dir>" for directories).
std::map<std::string, std::string> tree_of(const fs::path& root) {
    // A missing root gives an empty map, so a test can assert that nothing was made. The recursive
    // iterator does not descend through symbolic links to directories unless asked to.
    std::map<std::string, std::string> tree;
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        tree[relative] = entry.is_directory() ? "<dir>" : read_text(entry.path());
    }
    return tree;
}

// A source tree with a manifest of every object kind, packed per case.
class extract_fixture : public ::testing::Test {
protected:
    // Builds the tree that pack reads under src, the manifest's assets and a 2000-byte stub.
    // readme.txt loses every write bit so the extract check can see a read-only mode carried
    // through.
    void SetUp() override {
        fs::create_directories(dir_ / "src/docs/sub");
        fs::create_directories(dir_ / "src/empty");
        write_text(dir_ / "src/readme.txt", "Hello from Zentrel.\n");
        write_text(dir_ / "src/docs/a.txt", "alpha\n");
        write_text(dir_ / "src/docs/empty.txt", "");
        write_text(dir_ / "src/docs/sub/big.txt", big_content());
        fs::permissions(dir_ / "src/readme.txt", fs::perms::owner_write | fs::perms::group_write |
                                                      fs::perms::others_write, fs::perm_options::remove);
        fs::create_directories(dir_ / "assets");
        write_text(dir_ / "assets/tool.dat", "tool data");
        write_text(dir_ / "assets/note.txt", "Read me\nsecond line\n");
        write_text(dir_ / "assets/pic.bmp", "BM not really a bitmap");
        write_text(dir_ / "assets/art.emf", "an enhanced metafile stand-in");
        write_text(dir_ / "assets/uninst.exe", "MZ uninstaller");
        write_text(dir_ / "assets/header.txt", "Terms:\nbe nice\n");
        // The directory, file-replace and file lines give the ProgramFiles/Demo and extra entries
        // of the expected tree. Every other line is a kind that the every_mode test expects to be
        // reported as skipped.
        write_text(dir_ / "assets/manifest.txt",
                   "shortcut \"Desktop|Demo\" \"ProgramFiles|Demo\\tool.dat\" \"\" \"The demo\" \"\"\n"
                   "directory ProgramFiles|Demo\n"
                   "file-replace tool.dat ProgramFiles|Demo\\tool.dat 0x21\n"
                   "file tool.dat User|extra\\tool.dat\n"
                   "comment note.txt\n"
                   "colour-background #102030 #405060 vertical\n"
                   "bitmap-background centre pic.bmp\n"
                   "metafile -5 10 300 200 art.emf\n"
                   "splash pic.bmp\n"
                   "uninstall \"Zentrel Demo\" uninst.exe\n");
        // Stamped after every write, because writing a file again would move its modification
        // time.
        for (const char* file : {"src/readme.txt", "src/docs/a.txt", "src/docs/empty.txt", "src/docs/sub/big.txt",
                                 "assets/tool.dat"}) {
            set_times(dir_ / file);
        }
        write_bytes(dir_ / "stub.exe", std::vector<std::uint8_t>(2000, 0x4D));
    }

    // Always packs src with the same stub, manifest and header comment into p.exe; options adds
    // the key and the mode. Without -C, extract writes to p beside p.exe, as the default-target
    // test shows.
    run_result pack(const std::string& options) {
        return run_zentrel(dir_.path(), "pack --stub stub.exe --manifest assets/manifest.txt --comment "
                                        "assets/header.txt " + options + " -o p.exe src");
    }
    // Runs in the scratch directory, so p.exe and "-C out" resolve there.
    run_result extract(const std::string& options) { return run_zentrel(dir_.path(), "extract " + options); }

    scratch_dir dir_;
};

// key_file chooses a generated key file in place of a password.
struct mode_case {
    const char* mode;
    bool key_file;
};

class every_mode : public extract_fixture, public ::testing::WithParamInterface<mode_case> {};

TEST_P(every_mode, extracts_the_tree_with_contents_times_and_modes) {
    std::string key = "--password 'open sesame'";
    if (GetParam().key_file) {
        // keygen writes team.kf into the scratch directory, and the same key option string then
        // goes to both pack and extract.
        ASSERT_EQ(run_zentrel(dir_.path(), "keygen -o team.kf --records 2").status, 0);
        key = "--key-file team.kf";
    }
    ASSERT_EQ(pack(key + " --mode " + GetParam().mode).status, 0);
    const run_result result = extract(key + " p.exe");
    ASSERT_EQ(result.status, 0) << result.err;
    const fs::path out = dir_ / "p";
    // src files come out at the target root (User|docs\sub\big.txt becomes docs/sub/big.txt), and
    // a User| or ProgramFiles| path becomes a directory of that name with backslashes turned into
    // '/'. For example, User|extra\tool.dat becomes extra/tool.dat.
    const std::map<std::string, std::string> expected = {
        {"ProgramFiles", "<dir>"},       {"ProgramFiles/Demo", "<dir>"}, {"ProgramFiles/Demo/tool.dat", "tool data"},
        {"docs", "<dir>"},               {"docs/a.txt", "alpha\n"},      {"docs/empty.txt", ""},
        {"docs/sub", "<dir>"},           {"docs/sub/big.txt", big_content()},
        {"empty", "<dir>"},              {"extra", "<dir>"},             {"extra/tool.dat", "tool data"},
        {"readme.txt", "Hello from Zentrel.\n"},
    };
    EXPECT_EQ(tree_of(out), expected);
    // tool.dat was stamped in the assets, so the file-replace copy under ProgramFiles/Demo must
    // carry written_seconds too.
    for (const char* file : {"readme.txt", "docs/a.txt", "docs/sub/big.txt", "ProgramFiles/Demo/tool.dat"}) {
        EXPECT_EQ(status_of(out / file).st_mtim.tv_sec, written_seconds) << file;
    }
    EXPECT_FALSE(writable(out / "readme.txt"));
    EXPECT_FALSE(writable(out / "ProgramFiles/Demo/tool.dat")) << "attributes 0x21";
    EXPECT_TRUE(writable(out / "docs/a.txt"));
    EXPECT_TRUE(writable(out / "docs")) << "directories stay writable";
    // Each object that has no place on this platform must be named on stderr. The header comment
    // comes from pack's --comment, not from the manifest.
    for (const char* line : {"skipped: header comment", "skipped: comment", "skipped: colour background",
                             "skipped: bitmap background", "skipped: metafile picture", "skipped: splash picture",
                             "skipped: uninstaller and uninstall registration Zentrel Demo",
                             "skipped: shortcut Desktop|Demo",
                             "warning: ProgramFiles| paths are written under ProgramFiles/"}) {
        EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
    }
    // find and rfind give the same index only when the text occurs once (or not at all, which the
    // loop above already rules out).
    EXPECT_EQ(result.err.find("ProgramFiles| paths"), result.err.rfind("ProgramFiles| paths")) << "warned once";
}

// Test names must be unique identifiers. cbc appears twice, so the key-file case gets a suffix.
INSTANTIATE_TEST_SUITE_P(modes, every_mode,
                         ::testing::Values(mode_case{"ecb", false}, mode_case{"cbc", false}, mode_case{"cfb", false},
                                           mode_case{"ofb", false}, mode_case{"cbc", true}),
                         [](const ::testing::TestParamInfo<mode_case>& info) {
                             return std::string(info.param.mode) + (info.param.key_file ? "_key_file" : "");
                         });

TEST_F(extract_fixture, only_user_skips_other_ids_and_comments_print_on_request) {
    ASSERT_EQ(pack("--password pw").status, 0);
    const run_result result = extract("--password pw --only-user --show-comments -C out p.exe");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out/ProgramFiles"));
    EXPECT_EQ(read_text(dir_ / "out/extra/tool.dat"), "tool data");
    EXPECT_NE(result.err.find("skipped: file-replace ProgramFiles|Demo\\tool.dat (not under User|)"),
              std::string::npos) << result.err;
    EXPECT_NE(result.out.find("Terms:\nbe nice\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Read me\nsecond line\n"), std::string::npos) << result.out;
}

TEST_F(extract_fixture, overwrite_policies_keep_or_replace_existing_files) {
    ASSERT_EQ(pack("--password pw").status, 0);
    struct policy_case {
        const char* option;
        const char* a_txt;     // a "file" object: asks
        const char* tool_dat;  // a "file-replace" object: replaced whatever the policy
    } cases[] = {
        {"", "old", "tool data"},  // ask without a terminal: as never
        {"--overwrite never", "old", "tool data"},
        {"--overwrite always", "alpha\n", "tool data"},
    };
    // Each row starts from a fresh out with both files holding "old", so the rows cannot see each
    // other's results. empty.txt has no earlier copy, so it is written under every policy.
    for (const policy_case& row : cases) {
        SCOPED_TRACE(row.option);
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out/docs");
        fs::create_directories(dir_ / "out/ProgramFiles/Demo");
        write_text(dir_ / "out/docs/a.txt", "old");
        write_text(dir_ / "out/ProgramFiles/Demo/tool.dat", "old");
        const run_result result = extract(std::string("--password pw -C out ") + row.option + " p.exe");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_text(dir_ / "out/docs/a.txt"), row.a_txt);
        EXPECT_EQ(read_text(dir_ / "out/ProgramFiles/Demo/tool.dat"), row.tool_dat);
        EXPECT_EQ(read_text(dir_ / "out/docs/empty.txt"), "");
    }
}

// Without -C the target is p, named after p.exe. A non-empty p ends the run with status 1, and
// mine.txt stays the only entry.
TEST_F(extract_fixture, a_default_target_that_holds_files_is_refused) {
    ASSERT_EQ(pack("--password pw").status, 0);
    fs::create_directories(dir_ / "p");
    write_text(dir_ / "p/mine.txt", "mine");
    const run_result result = extract("--password pw p.exe");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("p exists and is not an empty directory"), std::string::npos) << result.err;
    EXPECT_EQ(tree_of(dir_ / "p"), (std::map<std::string, std::string>{{"mine.txt", "mine"}}));
}

// Damage after the digest check: the digest is made to match again, so the damage shows only
// when the block is deciphered.
void rewrite_digest(std::vector<std::uint8_t>& bytes) {
    // Recomputes MD5 over every byte but the last 16 and writes the result into those 16. This
    // makes the parcel's trailing digest match its damaged contents again.
    zentrel::md5_digest(bytes.data(), static_cast<std::uint32_t>(bytes.size() - 16), &bytes[bytes.size() - 16]);
}

TEST_F(extract_fixture, a_wrong_key_or_damage_leaves_no_half_written_file) {
    ASSERT_EQ(pack("--password pw --mode cbc").status, 0);
    // Read once; each row below damages its own copy, so the cases cannot affect one another.
    const std::vector<std::uint8_t> good = read_bytes(dir_ / "p.exe");
    struct damage_case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* password;
        const char* message;  // part of stderr
    } cases[] = {
        {"wrong password", [](std::vector<std::uint8_t>&) {}, "nope", "zentrel: "},
        {"cut short", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 100); }, "pw", "zentrel: "},
        {"a changed byte", [](std::vector<std::uint8_t>& b) { b[b.size() - 5000] ^= 1; }, "pw", "(18010)"},
        {"a changed byte, digest made to match",
         [](std::vector<std::uint8_t>& b) {
             b[b.size() - 3000] ^= 0x55;
             rewrite_digest(b);
         },
         "pw", "zentrel: failed at file User|docs\\sub\\big.txt"},
    };
    for (const damage_case& row : cases) {
        SCOPED_TRACE(row.what);
        std::vector<std::uint8_t> bytes = good;
        row.damage(bytes);
        write_bytes(dir_ / "d.exe", bytes);
        // Removes the previous row's target so a leftover cannot hide or fake a result.
        fs::remove_all(dir_ / "d");
        const run_result result = extract(std::string("--password ") + row.password + " d.exe");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
        // Names containing ~ZT are the extractor's temporary files; none may remain after a
        // failure.
        for (const auto& [path, content] : tree_of(dir_ / "d")) {
            EXPECT_EQ(path.find("~ZT"), std::string::npos) << "a temporary file was left: " << path;
        }
        // big.txt must not exist at all, not even as a partial file.
        EXPECT_FALSE(fs::exists(dir_ / "d/docs/sub/big.txt"));
    }
}

// Hand-made parcels with names `pack` refuses: each is refused before anything is made for
// it, and nothing appears outside the target.
std::vector<std::uint8_t> parcel_with(const std::function<void(zentrel::object_stream_writer&)>& write) {
    // Builds a parcel in memory with the builder's own writers, so names that pack would refuse
    // still reach the extractor. It uses a 512-byte stub, password pw and default options. The
    // object stream writes into parcel.plaintext(), so objects.end() comes before parcel.finish().
    zentrel::memory_sink out;
    const std::vector<std::uint8_t> stub(512, 0x4D);
    zentrel::parcel_writer parcel(out, zentrel::memory_content(stub), zentrel::password_key(u"pw", false),
                                  zentrel::parcel_options{});
    zentrel::object_stream_writer objects(parcel.plaintext());
    write(objects);
    objects.end();
    parcel.finish();
    return out.bytes;
}

TEST(extract_hostile, names_are_refused_and_nothing_leaves_the_target) {
    const std::vector<std::uint8_t> data = {'b', 'a', 'd'};
    const zentrel::file_times times{125000000000000000ull, 125000000000000000ull, 125000000000000000ull};
    // path is captured by value because the returned writer runs after this call returns. data and
    // times are captured by reference and live until the end of the test.
    const auto file = [&](const std::u16string& path) {
        return [&, path](zentrel::object_stream_writer& o) {
            o.file(zentrel::TAG_FILE_REPLACE, 0x20, times, path, zentrel::memory_content(data));
        };
    };
    struct hostile_case {
        const char* what;
        std::function<void(zentrel::object_stream_writer&)> write;
    } cases[] = {
        {"a level up", file(u"User|..\\x.txt")},
        {"two levels up", file(u"User|s\\..\\..\\x.txt")},
        {"a level up without an ID", file(u"..\\x.txt")},
        {"a drive after the ID", file(u"User|C:\\x.txt")},
        {"a stream", file(u"User|a.txt:hidden")},
        {"a trailing dot", file(u"User|x.")},
        {"a device", file(u"User|con.txt")},
        {"a directory a level up", [](zentrel::object_stream_writer& o) { o.directory(0x10, u"User|..\\x.txt"); }},
        {"an uninstall name with a separator",
         [&](zentrel::object_stream_writer& o) {
             o.uninstall(0x20, times, u"..\\x", zentrel::memory_content(data));
         }},
    };
    // Each row gets its own scratch directory. work/x.txt is one level above out and dir/x.txt is
    // two levels above, so both escapes the cases try are checked.
    for (const hostile_case& row : cases) {
        SCOPED_TRACE(row.what);
        scratch_dir dir;
        fs::create_directories(dir / "work/out");
        write_bytes(dir / "work/h.exe", parcel_with(row.write));
        const run_result result = run_zentrel(dir / "work", "extract --password pw -C out h.exe");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_NE(result.err.find("refused name"), std::string::npos) << result.err;
        EXPECT_EQ(tree_of(dir / "work/out"), (std::map<std::string, std::string>{}));
        EXPECT_FALSE(fs::exists(dir / "work/x.txt"));
        EXPECT_FALSE(fs::exists(dir / "x.txt"));
    }
}

TEST(extract_times, last_write_and_access_are_stamped) {
    // 2001-02-03T04:05:06.5Z written, 2002-03-04T05:06:07Z accessed, as file times.
    const std::uint64_t epoch = 116444736000000000ull;
    const zentrel::file_times times{epoch, epoch + accessed_seconds * 10000000ull,
                                    epoch + written_seconds * 10000000ull + 5000000ull};
    const std::vector<std::uint8_t> data = {'x'};
    scratch_dir dir;
    write_bytes(dir / "t.exe", parcel_with([&](zentrel::object_stream_writer& o) {
        o.file(zentrel::TAG_FILE_ASK, 0x21, times, u"User|t.txt", zentrel::memory_content(data));
    }));
    ASSERT_EQ(run_zentrel(dir.path(), "extract --password pw t.exe").status, 0);
    const struct stat status = status_of(dir / "t/t.txt");
    EXPECT_EQ(status.st_mtim.tv_sec, written_seconds);
    EXPECT_EQ(status.st_mtim.tv_nsec, 500000000);
    EXPECT_EQ(status.st_atim.tv_sec, accessed_seconds);
    // Attributes 0x21 again come out with no write bit set.
    EXPECT_EQ(status.st_mode & 0222, 0u);
}

TEST(extract_hostile, a_planted_symbolic_link_leads_nothing_outside) {
    scratch_dir dir;
    fs::create_directories(dir / "outside");
    write_text(dir / "outside/a.txt", "mine");
    fs::create_directories(dir / "src/docs");
    write_text(dir / "src/docs/a.txt", "alpha\n");
    write_bytes(dir / "stub.exe", std::vector<std::uint8_t>(100, 0x4D));
    // No manifest, so p.exe holds only src/docs/a.txt and its directory, extracted as docs/a.txt.
    ASSERT_EQ(run_zentrel(dir.path(), "pack --stub stub.exe --password pw -o p.exe src").status, 0);
    struct link_case {
        const char* what;
        const char* link;    // below out/
        fs::path points_to;  // outside
    } cases[] = {
        {"a directory link", "docs", dir / "outside"},
        {"a file link", "docs/a.txt", dir / "outside/a.txt"},
    };
    for (const link_case& row : cases) {
        SCOPED_TRACE(row.what);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out/docs");
        // For the directory case, out/docs must not exist before create_symlink, so the directory
        // just made is removed. The file case needs out/docs as a real directory to hold the link.
        if (std::string(row.link) == "docs") fs::remove(dir / "out/docs");
        fs::create_symlink(row.points_to, dir / "out" / row.link);
        // --overwrite always makes the extractor replace an existing a.txt, which is where a
        // followed link would write outside.
        const run_result result = run_zentrel(dir.path(), "extract --password pw --overwrite always -C out p.exe");
        EXPECT_EQ(tree_of(dir / "outside"), (std::map<std::string, std::string>{{"a.txt", "mine"}})) << result.err;
        // Either outcome passes, as long as outside is unchanged: on success the link must be
        // gone, replaced by extracted content; on failure the link must be named on stderr.
        if (result.status == 0) {
            EXPECT_FALSE(fs::is_symlink(dir / "out" / row.link)) << "the link is replaced, not followed";
        } else {
            EXPECT_NE(result.err.find("a symbolic link, not followed"), std::string::npos) << result.err;
        }
    }
}

}  // namespace
