// list --json: one valid JSON document with the header, every object kind with all its
// fields, and names that are not plain text (quotes, backslashes, control characters,
// characters beyond the BMP, unpaired surrogates) given back unit for unit.
#include <gtest/gtest.h>

#include "tests/tools/cli/cli_runner.h"
#include "tests/tools/cli/json_reader.h"
#include "tools/builder/parcel_builder.h"
#include "tools/builder/parcel_writer.h"

namespace {

using namespace cli_test;
using namespace zentrel;

// 2001-02-03T04:05:06.5Z and 2002-03-04T05:06:07Z as file times.
constexpr std::uint64_t written_time = 126256467065000000ull;
constexpr std::uint64_t accessed_time = 126596919670000000ull;

// A name with every kind of character a JSON string must treat with care.
std::u16string awkward_name() {
    // Holds a pipe, quote, backslash, slash, control characters, U+2028, é and a character beyond
    // the BMP, which takes two UTF-16 units. Then it adds two unpaired surrogates. The file test
    // compares the path unit for unit, so each of these units must survive the listing and
    // `read_json`.
    std::u16string name = u"User|q\"b\\s/\x01\x1f\x7f\u2028\u00e9\U0001F600";
    name.push_back(0xD800);  // a high surrogate without its pair
    name += u"x";
    name.push_back(0xDC01);  // a low surrogate alone
    return name;
}

const std::string file_data = "the file's data, the file's data, the file's data\n";
const std::string program_data = "MZ uninstaller";
const std::string picture_data = "BM picture";

class list_json : public ::testing::Test {
protected:
    // Builds the parcel once for every test in the suite. `dir_` is heap-allocated so it lives
    // until `TearDownTestSuite` deletes it. Objects are written in the order of the `kinds` array
    // in the first test.
    static void SetUpTestSuite() {
        dir_ = new scratch_dir;
        parcel_options options;
        options.title = u"Title \"quoted\"\ttab";
        options.header_comment = u"Terms\r\nline two";
        // Only `FLAG_NO_SUMMARY` is set here, yet the listing is expected to report
        // `FLAG_HEADER_COMMENT` as well, because a header comment is given.
        options.flags = FLAG_NO_SUMMARY;
        const std::vector<std::uint8_t> stub{'M', 'Z'};
        const std::vector<std::uint8_t> parcel =
            build_parcel(stub, password_key(u"json listing passphrase", false), options, [](object_stream_writer& out) {
                const file_times times{written_time, accessed_time, written_time};
                out.comment(u"A comment\r\nwith two lines");
                out.colour_background(0x102030, 0x405060, 2);
                out.bitmap_background(1, 0, memory_content(bytes_of(picture_data)));
                out.metafile(-5, 10, 300, 200, 0, memory_content(bytes_of(picture_data)));
                out.splash(0, memory_content(bytes_of(picture_data)));
                out.uninstall(0x20, times, u"Demo \"uninstall\"", memory_content(bytes_of(program_data)));
                out.directory(0x10, u"User|docs");
                out.file(TAG_FILE_ASK, 0x21, times, awkward_name(), memory_content(bytes_of(file_data)));
                // Listed as kind "file-replace", with size 0.
                out.file(TAG_FILE_REPLACE, 0x20, times, u"User|docs\\empty.txt", empty_content());
                // The last field is empty, and the listing must still write an "icon" key holding
                // an empty string.
                out.shortcut({u"Desktop|Demo", u"User|docs", u"/x \"y\"", u"The\ndemo", u""});
                out.end();
            });
        write_bytes(*dir_ / "parcel.exe", parcel);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Returns a reference into a function-local static map, so the bytes outlive `build_parcel`.
    // `emplace` on a text already present returns the existing entry, so `picture_data`, used
    // three times, shares one vector.
    static const std::vector<std::uint8_t>& bytes_of(const std::string& text) {
        static std::map<std::string, std::vector<std::uint8_t>> kept;
        return kept.emplace(text, std::vector<std::uint8_t>(text.begin(), text.end())).first->second;
    }

    static run_result run(const std::string& arguments) { return run_zentrel(dir_->path(), arguments); }

    static scratch_dir* dir_;
};

scratch_dir* list_json::dir_ = nullptr;

TEST_F(list_json, is_one_valid_document_with_every_object) {
    const run_result result = run("list --json --password 'json listing passphrase' parcel.exe");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::optional<json_value> document = read_json(result.out);
    ASSERT_TRUE(document) << "not valid JSON:\n" << result.out;

    const json_value& header = (*document)["header"];
    EXPECT_EQ(header["title"].text, u"Title \"quoted\"\ttab");
    EXPECT_EQ(header["flags"].unsigned_number(), FLAG_NO_SUMMARY | FLAG_HEADER_COMMENT);
    ASSERT_EQ(header["flag_names"].items.size(), 2u);
    EXPECT_EQ(header["flag_names"].items[0].ascii(), "no-summary");
    EXPECT_EQ(header["cipher"].ascii(), "DES-CBC");
    EXPECT_EQ(header["block_length"].unsigned_number(), 8u);
    EXPECT_EQ(header["parameters"].items.size(), 5u);
    EXPECT_EQ(header["key"].ascii(), "password");
    EXPECT_EQ(header["comment"].text, u"Terms\r\nline two");

    const std::vector<json_value>& objects = (*document)["objects"].items;
    const char* const kinds[] = {"comment", "colour-background", "bitmap-background", "metafile", "splash",
                                 "uninstall", "directory", "file", "file-replace", "shortcut"};
    ASSERT_EQ(objects.size(), std::size(kinds)) << result.out;
    for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]["kind"].ascii(), kinds[i]) << i;

    EXPECT_EQ(objects[0]["text"].text, u"A comment\r\nwith two lines");
    EXPECT_EQ(objects[1]["first"].unsigned_number(), 0x102030u);
    EXPECT_EQ(objects[1]["second"].unsigned_number(), 0x405060u);
    EXPECT_EQ(objects[1]["gradient_name"].ascii(), "vertical");
    EXPECT_EQ(objects[2]["tile"].unsigned_number(), 1u);
    EXPECT_EQ(objects[2]["size"].unsigned_number(), picture_data.size());
    ASSERT_EQ(objects[3]["rectangle"].items.size(), 4u);
    // `number_text` keeps the literal digits, so "-5" shows the signed rectangle value is written
    // as negative.
    EXPECT_EQ(objects[3]["rectangle"].items[0].number_text, "-5");
    EXPECT_EQ(objects[3]["rectangle"].items[3].number_text, "200");
    EXPECT_EQ(objects[4]["size"].unsigned_number(), picture_data.size());
    EXPECT_GT(objects[4]["compressed_size"].unsigned_number(), 0u);

    EXPECT_EQ(objects[5]["name"].text, u"Demo \"uninstall\"");
    EXPECT_EQ(objects[5]["size"].unsigned_number(), program_data.size());
    EXPECT_EQ(objects[6]["path"].text, u"User|docs");
    EXPECT_EQ(objects[6]["attributes"].unsigned_number(), 0x10u);

    const json_value& file = objects[7];
    EXPECT_EQ(file["path"].text, awkward_name());
    EXPECT_EQ(file["attributes"].unsigned_number(), 0x21u);
    EXPECT_EQ(file["size"].unsigned_number(), file_data.size());
    EXPECT_GT(file["compressed_size"].unsigned_number(), 0u);
    // The compressed size must be smaller than the original, which `file_data` allows by repeating
    // one phrase.
    EXPECT_LT(file["compressed_size"].unsigned_number(), file_data.size());
    // A fraction of a second is written with seven digits, and whole seconds with none, as the
    // "accessed" time below shows.
    EXPECT_EQ(file["created"].ascii(), "2001-02-03T04:05:06.5000000Z");
    EXPECT_EQ(file["accessed"].ascii(), "2002-03-04T05:06:07Z");
    EXPECT_EQ(file["written"].ascii(), "2001-02-03T04:05:06.5000000Z");
    EXPECT_EQ(objects[8]["size"].unsigned_number(), 0u);

    const json_value& shortcut = objects[9];
    EXPECT_EQ(shortcut["link"].text, u"Desktop|Demo");
    EXPECT_EQ(shortcut["target"].text, u"User|docs");
    EXPECT_EQ(shortcut["arguments"].text, u"/x \"y\"");
    EXPECT_EQ(shortcut["description"].text, u"The\ndemo");
    EXPECT_TRUE(shortcut.has("icon"));
    EXPECT_EQ(shortcut["icon"].text, u"");

    const json_value& total = (*document)["total"];
    EXPECT_EQ(total["directories"].unsigned_number(), 1u);
    EXPECT_EQ(total["files"].unsigned_number(), 2u);
    // Counts the two file objects, not the uninstall program. The byte total still includes the
    // program: 50 bytes of `file_data` plus 14 of `program_data`, with the empty file adding 0.
    EXPECT_EQ(total["bytes"].unsigned_number(), file_data.size() + program_data.size());
}

TEST_F(list_json, agrees_with_the_text_listing) {
    const run_result text = run("list --password 'json listing passphrase' parcel.exe");
    const run_result json = run("list --json --password 'json listing passphrase' parcel.exe");
    ASSERT_EQ(text.status, 0) << text.err;
    const std::optional<json_value> document = read_json(json.out);
    ASSERT_TRUE(document);
    // Keeps only lines whose kind is an object kind, in listing order, so index i pairs with the
    // i-th JSON object.
    std::vector<listed_object> lines = parse_listing(text.out);
    // The text's header lines come first; its last line holds the totals.
    std::vector<listed_object> objects;
    for (const listed_object& line : lines) {
        if (!line.kind.empty() && line.kind != "header-comment" && line.kind != "total") objects.push_back(line);
    }
    const std::vector<json_value>& listed = (*document)["objects"].items;
    ASSERT_EQ(listed.size(), objects.size()) << text.out;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i]["kind"].ascii(), objects[i].kind) << i;
        // Sizes are compared only where the text line has a "compressed" field, and as literal
        // digit strings.
        if (objects[i].fields.count("compressed")) {
            EXPECT_EQ(listed[i]["compressed_size"].number_text, objects[i].field("compressed")) << i;
            EXPECT_EQ(listed[i]["size"].number_text, objects[i].field("size")) << i;
        }
    }
}

TEST_F(list_json, a_damaged_parcel_prints_no_document) {
    std::vector<std::uint8_t> damaged = read_bytes(dir_->path() / "parcel.exe");
    // Flips one bit in the middle of the parcel. Listing must then fail with exit 1, print nothing
    // to stdout (no partial document) and report an error starting "zentrel: ".
    damaged[damaged.size() / 2] ^= 0x01;
    write_bytes(dir_->path() / "damaged.exe", damaged);
    const run_result result = run("list --json --password 'json listing passphrase' damaged.exe");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("zentrel: "), std::string::npos);
}

}  // namespace
