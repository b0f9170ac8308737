// zentrel pack's output bytes and how a failed pack ends: a fixed tree packed with
// --deterministic gives exactly the bytes it always gave (files empty, small, many, and
// larger than what a file may keep in memory while it waits to be written), and a file that
// cannot be read ends the pack with its error, leaving no parcel and no temporary file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <set>

#include "core/crypto/md5_digest.h"
#include "tests/tools/cli/cli_runner.h"

namespace {

using namespace cli_test;

void set_fixed_times(const fs::path& path) {
    const timespec times[2] = {{1015218367, 0}, {981173106, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

std::string text_lines(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"parcel ", "key ", "block ", "digest ", "archive ", "the ", "of ", "\n"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size) text += words[random() % 8];
    text.resize(size);
    return text;
}

// Random runs between runs of zeros: compresses, but not to nothing.
std::string mixed_bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes = random_bytes(size, seed);
    for (std::size_t offset = 0; offset < size; offset += 8192) {
        std::fill(bytes.begin() + offset, bytes.begin() + std::min(size, offset + 4096), '\0');
    }
    return bytes;
}

std::string hex_digest(const std::vector<std::uint8_t>& bytes) {
    std::uint8_t digest[16];
    zentrel::md5_digest(bytes.data(), static_cast<std::uint32_t>(bytes.size()), digest);
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

std::set<std::string> names_in(const fs::path& directory) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

// A tree of every size class and every object kind that carries data, with fixed contents,
// permissions and times.
class pack_output : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "src/bin");
        fs::create_directories(dir_ / "src/many");
        fs::create_directories(dir_ / "src/text/deeper");
        fs::create_directories(dir_ / "assets");
        add("src/empty.txt", "");
        add("src/small.txt", "a small file\n");
        add("src/bin/random.bin", random_bytes(6 << 20, 1));  // deflates to more than 6 MiB
        add("src/bin/mixed.bin", mixed_bytes(1 << 20, 2));
        add("src/text/words.txt", text_lines(300000, 3));
        add("src/text/deeper/read-only.txt", text_lines(5000, 4));
        fs::permissions(dir_ / "src/text/deeper/read-only.txt", fs::perms::owner_write, fs::perm_options::remove);
        for (int i = 0; i < 40; ++i) {
            add("src/many/file" + std::to_string(i) + ".dat",
                i % 3 == 0 ? random_bytes(i * 997, 100 + i) : text_lines(i * 3001, 200 + i));
        }
        add("assets/stub.exe", "MZ" + random_bytes(3000, 5));
        add("assets/picture.bmp", "BM" + mixed_bytes(70000, 6));
        add("assets/drawing.emf", text_lines(20000, 7));
        add("assets/uninstall.exe", "MZ" + random_bytes(40000, 8));
        add("assets/comment.txt", "Terms:\nbe nice\n");
        add("assets/header.txt", "Read this first.\n");
        write_text(dir_ / "assets/manifest.txt",
                   "comment comment.txt\n"
                   "bitmap-background tile picture.bmp\n"
                   "metafile 1 2 300 200 drawing.emf\n"
                   "splash picture.bmp\n"
                   "uninstall \"Output test\" uninstall.exe\n"
                   "file-replace uninstall.exe ProgramFiles|Output\\uninstall.exe 0x21\n"
                   "shortcut \"Desktop|Output\" \"ProgramFiles|Output\\uninstall.exe\" \"\" \"\" \"\"\n");
    }

    void add(const std::string& relative, const std::string& content) {
        write_text(dir_ / relative, content);
        fs::permissions(dir_ / relative, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::others_read);
        added_.push_back(dir_ / relative);
        touch_all();
    }

    // Reading a file may move its access time on: set again before each pack.
    void touch_all() {
        for (const fs::path& path : added_) set_fixed_times(path);
    }

    scratch_dir dir_;
    std::vector<fs::path> added_;
};

struct output_case {
    const char* options;
    const char* says;
    const char* md5;  // of the whole parcel
};

// Digests of the parcels as zentrel has always written them, with zlib 1.2.13 (the output of
// a compression level is fixed for one zlib build).
const output_case output_cases[] = {
    {"--mode cbc", "wrote parcel.exe: 4 directories, 47 files, 58 objects, 7484292 bytes\n",
     "6899889bbd8db83525f18d3455af81dd"},
    {"--mode ofb --level 1 --start-offset 9", "wrote parcel.exe: 4 directories, 47 files, 58 objects, 7615188 bytes\n",
     "89838aaaec6618e6c2f89b7f5bff33e6"},
};

TEST_F(pack_output, deterministic_parcels_keep_their_bytes) {
    if (std::strcmp(zlibVersion(), "1.2.13") != 0) {
        GTEST_SKIP() << "the digests were taken with zlib 1.2.13, not " << zlibVersion();
    }
    std::set<std::string> names = names_in(dir_.path());
    names.insert("parcel.exe");
    for (const output_case& c : output_cases) {
        touch_all();
        const run_result pack =
            run_zentrel(dir_.path(), std::string("pack --stub assets/stub.exe --password pw --title Output"
                                                 " --comment assets/header.txt --manifest assets/manifest.txt"
                                                 " --deterministic -o parcel.exe src ") +
                                         c.options);
        ASSERT_EQ(pack.status, 0) << c.options << ": " << pack.err;
        EXPECT_EQ(pack.out, c.says) << c.options;
        EXPECT_EQ(hex_digest(read_bytes(dir_ / "parcel.exe")), c.md5) << c.options;
        EXPECT_EQ(run_zentrel(dir_.path(), "test --password pw parcel.exe").out, "OK\n") << c.options;
        EXPECT_EQ(names_in(dir_.path()), names) << c.options;  // no temporary file stays beside it
    }
}

// A file that cannot be read (reading /proc/self/mem at offset 0 fails with EIO) behind
// files that are larger than the memory a waiting file may keep. The link leads outside the
// source directory: --follow-links lets the pack reach it.
TEST_F(pack_output, an_unreadable_file_ends_the_pack_without_a_parcel_or_temporary_files) {
    fs::create_symlink("/proc/self/mem", dir_ / "src/text/unreadable");
    const std::set<std::string> before = names_in(dir_.path());
    const run_result pack =
        run_zentrel(dir_.path(), "pack --stub assets/stub.exe --password pw --deterministic --follow-links -o parcel.exe src");
    EXPECT_EQ(pack.status, 1);
    EXPECT_EQ(pack.err, "zentrel: Cannot read \"src/text/unreadable\".\n");
    EXPECT_EQ(pack.out, "");
    EXPECT_EQ(names_in(dir_.path()), before);
}

}  // namespace
