// zentrel keygen: the key file's layout, its record identifiers, and that the extractor's
// key file reader finds every record in it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <set>
#include <sstream>

#include "core/base/byte_source.h"
#include "core/base/errors.h"
#include "tests/tools/cli/cli_runner.h"
#include "core/crypto/key_source.h"
#include "tools/builder/key_file_writer.h"

namespace {

using namespace cli_test;

const std::uint8_t type_guid[16] = {0xF2, 0x1A, 0xF1, 0x82, 0x8F, 0xD7, 0xD2, 0x11,
                                    0xBA, 0xA1, 0xD7, 0xCD, 0xF1, 0x57, 0x92, 0x31};

// In-memory `byte_source` over a borrowed vector, so `find_key_record` can be run on the very
// bytes keygen wrote. It keeps a reference, so the vector must outlive the source.
class vector_source : public zentrel::byte_source {
public:
    explicit vector_source(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    // Any offset is accepted, even one past the end. Only a later `read_exact` reports it, as end
    // of file.
    void seek(std::uint64_t offset) override { position_ = offset; }
    std::uint64_t position() override { return position_; }
    std::uint64_t size() override { return bytes_.size(); }
    void read_exact(void* buffer, std::uint32_t count) override {
        // The check tests `position_` against the size before subtracting, so no sum is formed
        // that could wrap. Example: size 1106, position 1100, count 16 gives 6 < 16, which throws
        // and copies nothing.
        if (position_ > bytes_.size() || bytes_.size() - position_ < count) {
            throw zentrel::sys_error{zentrel::SYS_END_OF_FILE};
        }
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t position_ = 0;
};

// Turns each pair of hex digits into one byte, and a trailing odd digit is dropped: "abc" gives
// {0xab}. A non-hex pair makes `std::stoul` throw.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The identifiers keygen prints: "key-file-id=HEX" then one "record=HEX" per record.
struct printed_ids {
    std::vector<std::uint8_t> file_id;
    std::vector<std::vector<std::uint8_t>> records;
};

// `rfind(prefix, 0) == 0` is a starts-with test, and `substr(12)` and `substr(7)` skip those
// prefixes. A repeated key-file-id line overwrites the earlier one. Record lines are kept in
// printed order, so index r pairs with the r-th record in the file.
printed_ids parse_printed(const std::string& out) {
    printed_ids ids;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("key-file-id=", 0) == 0) ids.file_id = from_hex(line.substr(12));
        if (line.rfind("record=", 0) == 0) ids.records.push_back(from_hex(line.substr(7)));
    }
    return ids;
}

// Precondition: `from + count <= bytes.size()`, because the indices are not checked.
bool all_zero(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

// One parametrized run: the extra keygen arguments and the number of records they must produce.
struct layout_case {
    const char* arguments;
    std::size_t records;
};

class keygen_layout : public ::testing::TestWithParam<layout_case> {};

TEST_P(keygen_layout, writes_the_key_file_layout_and_every_record_is_found) {
    scratch_dir dir;
    const run_result run = run_zentrel(dir.path(), std::string("keygen -o team.kf ") + GetParam().arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::uint8_t> bytes = read_bytes(dir / "team.kf");
    const std::size_t records = GetParam().records;
    // Expected layout: a 578-byte fixed part, then 528-byte records (16-byte identifier plus 512
    // bytes of key data). For 5 records that is 578 + 5 * 528 = 3218 bytes.
    ASSERT_EQ(bytes.size(), 578 + records * 528);

    EXPECT_EQ(std::memcmp(bytes.data(), type_guid, 16), 0);
    // The version is little-endian in bytes 16 and 17. The accepted range 1..512 matches the parse
    // test, where 512 passes and 513 is refused.
    const unsigned version = bytes[16] | (bytes[17] << 8);
    EXPECT_GE(version, 1u);
    EXPECT_LE(version, 512u);
    // Bytes 18..49 and 66..577 must be zero. Bytes 50..65 hold the file identifier, checked
    // against the printed one below.
    EXPECT_TRUE(all_zero(bytes, 18, 32));
    EXPECT_TRUE(all_zero(bytes, 66, 512));

    const printed_ids ids = parse_printed(run.out);
    ASSERT_EQ(ids.file_id.size(), 16u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 50, bytes.begin() + 66), ids.file_id);
    ASSERT_EQ(ids.records.size(), records);

    std::set<std::vector<std::uint8_t>> distinct;
    for (std::size_t r = 0; r < records; ++r) {
        // Record r starts at 578 + r * 528. For example, record 2 starts at 1634.
        const std::uint8_t* record = bytes.data() + 578 + r * 528;
        const std::vector<std::uint8_t> id(record, record + 16);
        EXPECT_EQ(id, ids.records[r]);
        distinct.insert(id);
        // Every record identifier must classify as a key-file identifier. The writer test shows
        // that reserved identifiers are drawn again, never written.
        EXPECT_EQ(zentrel::classify_key_id(id.data()), zentrel::key_source::key_file);
        // Key data that is all zero counts as not generated.
        EXPECT_FALSE(all_zero(bytes, 578 + r * 528 + 16, 512)) << "key data of record " << r;

        // The extractor's reader finds the record by its identifier, with its key data.
        vector_source source(bytes);
        std::uint8_t key_data[512];
        // The lookup needs both the file identifier and the record identifier. `MSG_NONE` means
        // found, and then `key_data` holds that record's 512 bytes.
        ASSERT_EQ(zentrel::find_key_record(source, ids.file_id.data(), id.data(), key_data), zentrel::MSG_NONE);
        EXPECT_EQ(std::memcmp(key_data, record + 16, 512), 0);
    }
    // The set shrinks if two identifiers match, so this proves all record identifiers are
    // distinct.
    EXPECT_EQ(distinct.size(), records);
}

// The empty-argument case fixes the default at one record, and `--records 1` must match it.
INSTANTIATE_TEST_SUITE_P(record_counts, keygen_layout,
                         ::testing::Values(layout_case{"", 1}, layout_case{"--records 1", 1},
                                           layout_case{"--records 5", 5}, layout_case{"--records 64", 64}));

// Two separate runs must draw fresh randomness: the file identifiers (bytes 50..65) differ, and so
// does everything from the first record on.
TEST(keygen, two_key_files_differ_in_identifier_and_key_data) {
    scratch_dir dir;
    ASSERT_EQ(run_zentrel(dir.path(), "keygen -o a.kf").status, 0);
    ASSERT_EQ(run_zentrel(dir.path(), "keygen -o b.kf").status, 0);
    const std::vector<std::uint8_t> a = read_bytes(dir / "a.kf");
    const std::vector<std::uint8_t> b = read_bytes(dir / "b.kf");
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(std::vector<std::uint8_t>(a.begin() + 50, a.begin() + 66),
              std::vector<std::uint8_t>(b.begin() + 50, b.begin() + 66));
    EXPECT_NE(std::vector<std::uint8_t>(a.begin() + 578, a.end()), std::vector<std::uint8_t>(b.begin() + 578, b.end()));
}

TEST(keygen, key_file_is_readable_by_its_owner_only) {
    scratch_dir dir;
    ASSERT_EQ(run_zentrel(dir.path(), "keygen -o a.kf").status, 0);
    const fs::perms perms = fs::status(dir / "a.kf").permissions();
    // Any group or other permission bit fails the test. Owner bits are not checked here.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(keygen, never_replaces_a_key_file_without_force) {
    scratch_dir dir;
    ASSERT_EQ(run_zentrel(dir.path(), "keygen -o a.kf").status, 0);
    const std::vector<std::uint8_t> first = read_bytes(dir / "a.kf");

    // The refused run asks for a different record count, so an overwrite would also change the
    // size. The later forced run must give 578 + 2 * 528 = 1634 bytes.
    const run_result refused = run_zentrel(dir.path(), "keygen -o a.kf --records 2");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("exists"), std::string::npos) << refused.err;
    EXPECT_EQ(read_bytes(dir / "a.kf"), first);

    ASSERT_EQ(run_zentrel(dir.path(), "keygen -o a.kf --records 2 --force").status, 0);
    EXPECT_EQ(read_bytes(dir / "a.kf").size(), 578u + 2 * 528);
}

// Sets the process's umask (inherited by the tool) for one scope.
class umask_scope {
public:
    // `::umask` returns the previous mask, which the destructor restores. The mask applies to the
    // whole process, so child processes started meanwhile inherit it.
    explicit umask_scope(mode_t mask) : saved_(::umask(mask)) {}
    ~umask_scope() { ::umask(saved_); }

private:
    mode_t saved_;
};

// `lstat` reports a link itself, not what it leads to, so `S_IFREG | 0600` proves a link was
// replaced by a file. A failed call is recorded as a non-fatal expectation, with the path.
mode_t mode_of(const fs::path& path) {
    struct stat status;
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

struct existing_case {
    const char* what;
    std::function<void(const fs::path& dir)> make;  // what stands at a.kf before keygen
};

// Whatever stands at the key file's name: refused without --force, replaced with it (a link
// itself, never what it leads to), and the key file is owner-only even with umask 000.
TEST(keygen, replaces_only_with_force_and_never_writes_through_a_link) {
    // With umask 0 nothing would clear the group and other bits. Any 0600 seen later must
    // therefore come from keygen itself.
    const umask_scope permissive(0);
    const existing_case cases[] = {
        {"nothing", [](const fs::path&) {}},
        {"a key file", [](const fs::path& dir) { write_text(dir / "a.kf", "old key"); }},
        {"a link to a file", [](const fs::path& dir) { fs::create_symlink("victim", dir / "a.kf"); }},
        {"a link to nothing", [](const fs::path& dir) { fs::create_symlink("absent", dir / "a.kf"); }},
    };
    for (const existing_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        // `victim` is what the "a link to a file" case points at. Its text and its mode 0644 must
        // survive both runs in every case.
        write_text(dir / "victim", "keep me");
        ASSERT_EQ(::chmod((dir / "victim").c_str(), 0644), 0);
        c.make(dir.path());
        // `symlink_status` makes a dangling link count as existing. Plain `fs::exists` would
        // follow it and report "a link to nothing" as absent.
        const bool existed = fs::exists(fs::symlink_status(dir / "a.kf"));
        const mode_t before = existed ? mode_of(dir / "a.kf") : 0;

        const run_result plain = run_zentrel(dir.path(), "keygen -o a.kf");
        if (existed) {
            EXPECT_EQ(plain.status, 1);
            EXPECT_NE(plain.err.find("a.kf exists; a key file is not replaced unless --force is given"),
                      std::string::npos)
                << plain.err;
            // A refused run must not change even the mode of what stands at a.kf, whether that is
            // a link or a file.
            EXPECT_EQ(mode_of(dir / "a.kf"), before);
            // Nothing may be created through the dangling link.
            EXPECT_FALSE(fs::exists(dir / "absent"));
        } else {
            EXPECT_EQ(plain.status, 0) << plain.err;
            EXPECT_EQ(mode_of(dir / "a.kf"), S_IFREG | 0600);
        }

        const run_result forced = run_zentrel(dir.path(), "keygen -o a.kf --records 2 --force");
        EXPECT_EQ(forced.status, 0) << forced.err;
        // After `--force`, a.kf is a regular owner-only file in every case, so a link was
        // replaced, not followed.
        EXPECT_EQ(mode_of(dir / "a.kf"), S_IFREG | 0600);
        EXPECT_EQ(read_bytes(dir / "a.kf").size(), 578u + 2 * 528);
        EXPECT_EQ(read_text(dir / "victim"), "keep me");
        EXPECT_EQ(mode_of(dir / "victim"), S_IFREG | 0644);
        EXPECT_FALSE(fs::exists(dir / "absent"));
        std::set<std::string> names;
        // Collects every name directly in the scratch folder, for the check below that only a.kf
        // and `victim` remain.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename());
        EXPECT_EQ(names, (std::set<std::string>{"a.kf", "victim"}));  // no temporary file stays
    }
}

// The writer's identifier rules, with a random source that keeps offering reserved and
// repeated identifiers first.
TEST(key_file_writer, draws_again_for_reserved_and_repeated_identifiers) {
    // Offers are handed out strictly in order, and each call must ask for exactly the offer's
    // length, so this fixes the order of draws. Trace: first the file identifier, then three
    // rejected ids (password, raw, all 0xFF), then record 1 is 0x22 with data 0x33. Next comes a
    // repeated 0x22, which is rejected, then record 2 is 0x44 with data 0x55.
    std::vector<std::vector<std::uint8_t>> offers;
    offers.push_back(std::vector<std::uint8_t>(16, 0x11));  // key file identifier
    offers.push_back(std::vector<std::uint8_t>(zentrel::password_key_id, zentrel::password_key_id + 16));
    offers.push_back(std::vector<std::uint8_t>(zentrel::raw_key_id, zentrel::raw_key_id + 16));
    offers.push_back(std::vector<std::uint8_t>(16, 0xFF));
    offers.push_back(std::vector<std::uint8_t>(16, 0x22));  // record 1
    offers.push_back(std::vector<std::uint8_t>(512, 0x33));  // its key data
    offers.push_back(std::vector<std::uint8_t>(16, 0x22));  // repeated
    offers.push_back(std::vector<std::uint8_t>(16, 0x44));  // record 2
    offers.push_back(std::vector<std::uint8_t>(512, 0x55));
    std::size_t next = 0;
    // A failing ASSERT inside the lambda only returns from the lambda; the failure is still
    // recorded.
    const zentrel::random_fill scripted = [&](std::uint8_t* data, std::size_t length) {
        ASSERT_LT(next, offers.size());
        ASSERT_EQ(offers[next].size(), length);
        std::memcpy(data, offers[next++].data(), length);
    };
    const zentrel::key_file file = zentrel::generate_key_file(2, scripted);
    ASSERT_EQ(file.records.size(), 2u);
    EXPECT_EQ(file.records[0].id[0], 0x22);
    EXPECT_EQ(file.records[1].id[0], 0x44);
    EXPECT_EQ(file.records[1].data[511], 0x55);
    // All nine offers are consumed: the writer neither skipped an offer nor drew more than the
    // script holds.
    EXPECT_EQ(next, offers.size());
}

TEST(key_file_writer, parse_refuses_what_the_extractor_refuses) {
    const zentrel::key_file file = zentrel::generate_key_file(2);
    const std::vector<std::uint8_t> good = zentrel::serialize_key_file(file);
    struct refusal {
        const char* what;
        std::vector<std::uint8_t> bytes;
        zentrel::message_id expected;
    };
    std::vector<refusal> cases;
    cases.push_back({"intact", good, zentrel::MSG_NONE});
    std::vector<std::uint8_t> bytes = good;
    // Flips one bit inside the 16-byte type identifier.
    bytes[3] ^= 1;
    cases.push_back({"type identifier changed", bytes, zentrel::MSG_INVALID_KEY_FILE});
    bytes = good;
    // One above the highest version the layout test accepts.
    bytes[16] = 0x01, bytes[17] = 0x02;  // 513
    cases.push_back({"version 513", bytes, zentrel::MSG_INVALID_KEY_FILE_VERSION});
    bytes = good;
    bytes[16] = 0x00, bytes[17] = 0x02;  // 512
    cases.push_back({"version 512", bytes, zentrel::MSG_NONE});
    // 577 bytes is one short of the fixed part, so the file itself is invalid. 578 bytes has no
    // record, so the key is not found. A last record missing one byte also gives not found, even
    // though record 1 is whole.
    cases.push_back({"fixed part cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 577),
                     zentrel::MSG_INVALID_KEY_FILE});
    cases.push_back({"no record", std::vector<std::uint8_t>(good.begin(), good.begin() + 578),
                     zentrel::MSG_KEY_NOT_FOUND});
    cases.push_back({"partial record", std::vector<std::uint8_t>(good.begin(), good.end() - 1),
                     zentrel::MSG_KEY_NOT_FOUND});
    for (const refusal& c : cases) {
        zentrel::key_file parsed;
        EXPECT_EQ(zentrel::parse_key_file(c.bytes.data(), c.bytes.size(), parsed), c.expected) << c.what;
        // For accepted inputs, both records must parse, with the second record's data intact. This
        // includes the version-512 copy.
        if (c.expected == zentrel::MSG_NONE) {
            ASSERT_EQ(parsed.records.size(), 2u) << c.what;
            EXPECT_EQ(std::memcmp(parsed.records[1].data, file.records[1].data, 512), 0) << c.what;
        }
    }
}

}  // namespace
