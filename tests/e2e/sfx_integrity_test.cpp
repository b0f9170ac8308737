// Damaged parcels end to end: the digest check, the data length, reads that come up short, and
// sweeps of truncated and changed parcels that must all end in an orderly way (a message of
// the extractor and exit code 1, or a run that goes through), never in a crash or a hang. A
// run that goes through although the encrypted data was cut or changed must have written
// exactly what the undamaged parcel writes: anything else is damage reported as success.
#include <algorithm>
#include <map>

#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

const std::u16string title = u"Int";

// Built once: every test takes a copy and damages it.
const std::vector<std::uint8_t>& good_parcel() {
    static const std::vector<std::uint8_t> parcel = [] {
        // Fixed framing, so that a damaged byte means the same in every run of the tests.
        parcel_options options = quick_options(title);
        options.set_deterministic(9, 0x5A);
        return make_parcel(password_key(u"pw", false), options, [](object_stream_writer& objects) {
            objects.directory(FILE_ATTRIBUTE_DIRECTORY, u"User|d");
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|d\\big.bin",
                         memory_content(noise(40000, 3)));
            objects.file(TAG_FILE_ASK, FILE_ATTRIBUTE_ARCHIVE, parcel_times, u"User|d\\small.txt",
                         memory_content(bytes_of("small")));
        });
    }();
    return parcel;
}

std::size_t header_offset() { return header_offset_of(good_parcel()); }
std::size_t data_start() { return header_offset() + header_fixed_size + 2 * title.size(); }
std::size_t data_end() { return good_parcel().size() - trailer_size; }

// Runs a damaged parcel quietly with the right password, in a folder of its own that is also
// its current directory (so that nothing a damaged path names lands elsewhere).
struct damaged_run {
    scratch_folder folder;
    run_result result;

    explicit damaged_run(const std::vector<std::uint8_t>& parcel) {
        write_file(folder / "parcel.exe", parcel);
        run_options options;
        options.program = folder / "parcel.exe";
        options.arguments = "/q /p pw /t " + quote_argument(folder / "out");
        options.working_directory = folder.path();
        result = run_sfx(options);
    }

    bool extracted_anything() const { return exists(folder / "out\\d"); }
};

// What a run left in its folder: every entry below it by relative name, with its attributes,
// last write time and content.
struct entry_snapshot {
    DWORD attributes = 0;
    std::uint64_t last_write = 0;
    std::vector<std::uint8_t> content;

    bool operator==(const entry_snapshot& other) const {
        return attributes == other.attributes && last_write == other.last_write && content == other.content;
    }
};
using folder_snapshot = std::map<std::string, entry_snapshot>;

void add_entries(const std::string& root, const std::string& relative, folder_snapshot& snapshot) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((root + relative + "*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = relative + name;
        entry_snapshot& item = snapshot[path];
        item.attributes = entry.dwFileAttributes;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            add_entries(root, path + "\\", snapshot);
        } else {
            item.last_write = to_u64(entry.ftLastWriteTime);
            item.content = read_file(root + path);
        }
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

// The parcel itself, which differs from run to run, is left out.
folder_snapshot snapshot_of(const scratch_folder& folder) {
    folder_snapshot snapshot;
    add_entries(folder.path() + "\\", "", snapshot);
    snapshot.erase("parcel.exe");
    return snapshot;
}

// The folder of a run of the undamaged parcel, taken once.
const folder_snapshot& undamaged_output() {
    static const folder_snapshot snapshot = [] {
        damaged_run run(good_parcel());
        EXPECT_EQ(run.result.exit_code, 0u) << explain(run.result);
        EXPECT_TRUE(run.extracted_anything()) << explain(run.result);
        return snapshot_of(run.folder);
    }();
    return snapshot;
}

std::string names_of(const folder_snapshot& snapshot) {
    std::string names;
    for (const auto& [name, entry] : snapshot) names += "\n  " + name + " (" + std::to_string(entry.content.size()) + " bytes)";
    return names;
}

// The digest covers everything in front of it, the header offset included: any changed byte
// is found before anything of the parcel is used, so the caption is still the default one.
struct offset_case {
    const char* name;
    std::function<std::size_t()> offset;
};

std::size_t dos_stub_text() {
    const std::vector<std::uint8_t>& stub = extractor_stub();
    const char text[] = "DOS mode";
    auto at = std::search(stub.begin(), stub.begin() + std::min<std::size_t>(stub.size(), 512), text, text + 8);
    return static_cast<std::size_t>(at - stub.begin());
}

class digest_test : public ::testing::TestWithParam<offset_case> {};

TEST_P(digest_test, one_changed_byte_is_an_invalid_data_file) {
    std::vector<std::uint8_t> parcel = good_parcel();
    const std::size_t offset = GetParam().offset();
    ASSERT_LT(offset, parcel.size());
    parcel[offset] ^= 0x01;

    damaged_run run(parcel);

    expect_failure_message(run.result, MSG_INVALID_DATA_FILE);
    EXPECT_FALSE(run.extracted_anything());
}

INSTANTIATE_TEST_SUITE_P(
    offsets, digest_test,
    ::testing::Values(offset_case{"dos_stub_text", dos_stub_text}, offset_case{"header_flags", header_offset},
                      offset_case{"key_id", [] { return header_offset() + 40; }},
                      offset_case{"title_length", [] { return header_offset() + 56; }},
                      offset_case{"title", [] { return header_offset() + 58; }},
                      offset_case{"first_data_byte", data_start},
                      offset_case{"middle_of_data", [] { return (data_start() + data_end()) / 2; }},
                      offset_case{"last_data_byte", [] { return data_end() - 1; }},
                      offset_case{"header_offset_low_byte", data_end},
                      offset_case{"header_offset_high_byte", [] { return data_end() + 3; }},
                      offset_case{"first_digest_byte", [] { return good_parcel().size() - digest_size; }},
                      offset_case{"last_digest_byte", [] { return good_parcel().size() - 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Parcels with a fresh digest whose layout does not hold up.
std::vector<std::uint8_t> with_trailer(std::vector<std::uint8_t> front, std::uint32_t header) {
    front.resize(front.size() + trailer_size);
    put_u32(front, front.size() - trailer_size, header);
    reseal(front);
    return front;
}

std::vector<std::uint8_t> cut_at(std::size_t end) {
    const std::vector<std::uint8_t>& parcel = good_parcel();
    return with_trailer(std::vector<std::uint8_t>(parcel.begin(), parcel.begin() + end),
                        static_cast<std::uint32_t>(header_offset()));
}

std::vector<std::uint8_t> header_at(std::uint32_t header) {
    std::vector<std::uint8_t> parcel = good_parcel();
    put_u32(parcel, parcel.size() - trailer_size, header);
    reseal(parcel);
    return parcel;
}

// The caption once the header is read: the first 79 units of the stored title, up to a zero
// unit, through the ANSI code page.
std::wstring stored_title(const std::vector<std::uint8_t>& parcel) {
    const std::size_t header = header_offset_of(parcel);
    const std::size_t units = std::min<std::size_t>(parcel.at(header + 56) | parcel.at(header + 57) << 8, max_title_units);
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit = static_cast<char16_t>(parcel.at(header + 58 + 2 * i) | parcel.at(header + 59 + 2 * i) << 8);
        if (unit == 0) break;
        text += unit;
    }
    return text.empty() ? L"Zentrel" : through_ansi(text);
}

struct layout_case {
    const char* name;
    std::function<std::vector<std::uint8_t>()> parcel;
    message_id message;
    bool with_system_text;
    bool titled;  // the header was read, so its title is the caption
};

class layout_test : public ::testing::TestWithParam<layout_case> {};

TEST_P(layout_test, refused_with_its_message) {
    const std::vector<std::uint8_t> parcel = GetParam().parcel();
    damaged_run run(parcel);

    expect_failure_message(run.result, GetParam().message, GetParam().with_system_text,
                           GetParam().titled ? stored_title(parcel) : L"Zentrel");
    EXPECT_FALSE(run.extracted_anything());
}

INSTANTIATE_TEST_SUITE_P(
    layouts, layout_test,
    ::testing::Values(
        layout_case{"no_data", [] { return cut_at(data_start()); }, MSG_INVALID_DATA_FILE, false, true},
        layout_case{"title_runs_past_the_end",
                    [] {
                        std::vector<std::uint8_t> parcel = good_parcel();
                        parcel[header_offset() + 56] = 0xFF;
                        parcel[header_offset() + 57] = 0xFF;
                        reseal(parcel);
                        return parcel;
                    },
                    MSG_INVALID_DATA_FILE, false, true},
        layout_case{"one_byte_of_data", [] { return cut_at(data_start() + 1); }, MSG_CORRUPTED_DATA, false, true},
        layout_case{"header_runs_into_the_trailer",
                    [] { return header_at(static_cast<std::uint32_t>(good_parcel().size() - 30)); }, MSG_SYSTEM_ERROR,
                    true, false},
        layout_case{"header_at_the_end_of_the_file",
                    [] { return header_at(static_cast<std::uint32_t>(good_parcel().size())); }, MSG_SYSTEM_ERROR, true,
                    false},
        layout_case{"header_beyond_the_file", [] { return header_at(0xFFFFFFF0u); }, MSG_SYSTEM_ERROR, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Sweeps: each damaged parcel must end in an orderly way.

bool is_table_message(const std::wstring& text) {
    for (int id = MSG_OPERATION_ABORTED; id <= MSG_CORRUPTED_COMMENT; ++id) {
        const std::wstring known = message(static_cast<message_id>(id));
        if (!known.empty() && text.compare(0, known.size(), known) == 0) return true;
    }
    return false;
}

void expect_orderly_end(const run_result& result) {
    EXPECT_FALSE(result.timed_out) << explain(result);
    EXPECT_TRUE(result.errors.empty()) << explain(result);
    ASSERT_TRUE(result.exit_code == 0 || result.exit_code == 1)
        << "crash or unexpected exit code " << std::hex << result.exit_code << explain(result);
    std::vector<const window_info*> boxes = result.message_boxes();
    if (result.exit_code == 1) {
        if (boxes.empty()) {
            // A key dialog the damage called for, cancelled by the driver.
            ASSERT_FALSE(result.first_readings().empty()) << "exit code 1 without a message" << explain(result);
            EXPECT_TRUE(result.first_readings().back()->dismissed_by_default) << explain(result);
        } else {
            EXPECT_EQ(boxes.size(), 1u) << explain(result);
            EXPECT_TRUE(is_table_message(boxes.back()->message_text())) << explain(result);
        }
    } else {
        EXPECT_TRUE(boxes.empty()) << explain(result);
    }
}

struct sweep_case {
    std::string name;
    std::vector<std::uint8_t> parcel;
    // The encrypted data or what frames it was cut or changed: a run that goes through must
    // leave exactly what the undamaged parcel leaves.
    bool data_damaged = false;
};

std::vector<sweep_case> truncations() {
    std::vector<sweep_case> cases;
    const std::vector<std::uint8_t>& parcel = good_parcel();
    // Without a new digest: the executable image stays whole, the parcel behind it is cut.
    for (std::size_t end : {header_offset(), header_offset() + 20, data_start(), data_start() + 8,
                            (data_start() + data_end()) / 2, data_end() - 1, data_end(), parcel.size() - 1}) {
        cases.push_back(
            {"cut_at_" + std::to_string(end), std::vector<std::uint8_t>(parcel.begin(), parcel.begin() + end), true});
    }
    // With a new trailer and digest: the data ends early.
    for (std::size_t keep : {std::size_t{7}, std::size_t{8}, std::size_t{16}, std::size_t{17000}, std::size_t{16384},
                             std::size_t{32768}, data_end() - data_start() - 8, data_end() - data_start() - 1}) {
        cases.push_back({"data_cut_to_" + std::to_string(keep), cut_at(data_start() + keep), true});
    }
    cases.push_back({"header_cut_and_resealed", cut_at(header_offset() + 30), true});
    return cases;
}

std::vector<sweep_case> changed_bytes() {
    std::vector<sweep_case> cases;
    const std::size_t header = header_offset();
    // Header: flags, block length, block mode, key ids, title length and title.
    std::vector<std::size_t> offsets = {0, 1, 2, 3, 4, 8, 9, 11, 20, 23, 24, 40, 41, 47, 55, 56, 57, 58, 63};
    for (std::size_t& offset : offsets) offset += header;
    // Encrypted data: the start, each read chunk's edges, the end.
    const std::size_t length = data_end() - data_start();
    for (std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{40},
                           std::size_t{16383}, std::size_t{16384}, std::size_t{20000}, std::size_t{32768}, length / 2,
                           length - 9, length - 8, length - 2, length - 1}) {
        offsets.push_back(data_start() + at);
    }
    for (std::size_t offset : offsets) {
        for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> parcel = good_parcel();
            parcel[offset] ^= mask;
            reseal(parcel);
            cases.push_back({"byte_" + std::to_string(offset) + "_xor_" + std::to_string(mask), std::move(parcel),
                             offset >= data_start()});
        }
    }
    return cases;
}

// Failure messages name the case, not its bytes.
void PrintTo(const sweep_case& c, std::ostream* out) { *out << c.name; }
void PrintTo(const layout_case& c, std::ostream* out) { *out << c.name; }
void PrintTo(const offset_case& c, std::ostream* out) { *out << c.name; }

class sweep_test : public ::testing::TestWithParam<sweep_case> {};

TEST_P(sweep_test, ends_with_a_message_or_goes_through) {
    damaged_run run(GetParam().parcel);
    expect_orderly_end(run.result);
    if (GetParam().data_damaged && run.result.exit_code == 0) {
        const folder_snapshot left = snapshot_of(run.folder);
        EXPECT_TRUE(left == undamaged_output())
            << "damaged data reported as success with other output; left:" << names_of(left)
            << "\nundamaged run:" << names_of(undamaged_output()) << explain(run.result);
    }
}

INSTANTIATE_TEST_SUITE_P(truncated, sweep_test, ::testing::ValuesIn(truncations()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(changed, sweep_test, ::testing::ValuesIn(changed_bytes()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zentrel::e2e
