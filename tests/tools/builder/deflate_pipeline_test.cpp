// The one-pass path: data deflated once, ahead, on worker threads gives the same parcel byte
// for byte as the writer's two passes; blocks come back in the order given whatever finishes
// first; a failure comes out at its place in the stream; stopping waits for no content and
// leaves no spill file; a spill buffer gives back every byte; a file that changes while it is
// read is refused.
#include "tools/builder/deflate_pipeline.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/builder/parcel_writer.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// Fills the buffer from a 32-bit xorshift generator, keeping the top byte of each state, so the
// data barely compresses and a given seed always yields the same bytes.
bytes noise(std::size_t length, std::uint32_t seed) {
    bytes out(length);
    // Forcing the low bit keeps the state nonzero; a zero state would stay zero and give only zero
    // bytes.
    std::uint32_t x = seed | 1;
    for (std::uint8_t& byte : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Repeating text that deflates well; shift rotates where the line starts, so streams of equal
// length still differ (shift 4 starts at the 'q' of "quick").
bytes text(std::size_t length, std::size_t shift) {
    static const char line[] = "The quick brown fox jumps over the lazy dog. 0123456789\r\n";
    bytes out(length);
    // sizeof line counts the terminating zero, so one is taken off to cycle over the visible
    // characters and line ending only.
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<std::uint8_t>(line[(i + shift) % (sizeof line - 1)]);
    return out;
}

// Collects the block's compressed bytes through read_back, in whatever pieces it gives, and
// inflates them with zlib's one-shot uncompress.
bytes inflate_block(const deflated_block& block, std::size_t expected_length) {
    bytes compressed;
    block.compressed->read_back([&compressed](const std::uint8_t* data, std::size_t length) {
        compressed.insert(compressed.end(), data, data + length);
    });
    // One byte of room beyond the expected length means a zero-length content still has a buffer,
    // and an output one byte too long still inflates and then fails the caller's comparison.
    bytes out(expected_length + 1);
    uLongf out_length = static_cast<uLongf>(out.size());
    EXPECT_EQ(Z_OK, uncompress(out.data(), &out_length, compressed.data(), static_cast<uLong>(compressed.size())));
    out.resize(out_length);
    return out;
}

// Spill files kept in memory, counted while they exist.
class memory_spill_file : public spill_file {
public:
    // alive_ refers to the counter of the spill_files that made this file, so that counter must
    // outlive every spill file it counts.
    explicit memory_spill_file(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~memory_spill_file() override { --alive_; }
    void write(const std::uint8_t* data, std::size_t length) override {
        bytes_.insert(bytes_.end(), data, data + length);
    }
    void read_back(const content_piece& piece) const override {
        // In odd pieces, so that nothing relies on their size.
        for (std::size_t offset = 0; offset < bytes_.size(); offset += 3001)
            piece(bytes_.data() + offset, std::min<std::size_t>(3001, bytes_.size() - offset));
    }

private:
    std::atomic<int>& alive_;
    bytes bytes_;
};

// Counts every spill file made and those still alive; the tests check alive is zero after a buffer
// or pipeline is gone, which shows each spill file was destroyed.
struct spill_files {
    std::atomic<int> made{0};
    std::atomic<int> alive{0};
    // The maker captures this, so the spill_files must be declared before, and outlive, anything
    // that holds the maker.
    spill_file_maker maker() {
        return [this]() {
            ++made;
            return std::unique_ptr<spill_file>(new memory_spill_file(alive));
        };
    }
};

TEST(spill_buffer, gives_back_every_byte_across_memory_and_file) {
    const bytes data = noise(300000, 3);
    // Limits of 0 and 1, around 65536, one below, exactly at and above the data's 300000 bytes;
    // the pieces split the writes at various boundaries.
    const std::size_t limits[] = {0, 1, 65535, 65536, 65537, 299999, 300000, 1 << 20};
    const std::size_t pieces[] = {1, 7, 65536, 100000};
    for (std::size_t limit : limits) {
        for (std::size_t piece : pieces) {
            SCOPED_TRACE("limit " + std::to_string(limit) + ", pieces of " + std::to_string(piece));
            spill_files files;
            {
                spill_buffer buffer(limit, files.maker());
                for (std::size_t offset = 0; offset < data.size(); offset += piece)
                    buffer.write(data.data() + offset, std::min(piece, data.size() - offset));
                EXPECT_EQ(data.size(), buffer.size());
                // Spilling happens only when the data passes the limit: 299999 spills, while
                // 300000 holds exactly the data and does not.
                EXPECT_EQ(limit < data.size(), buffer.spilled());
                // A buffer makes at most one spill file, and only once it spills.
                EXPECT_EQ(buffer.spilled() ? 1 : 0, files.made.load());
                bytes back;
                buffer.read_back([&back](const std::uint8_t* p, std::size_t n) { back.insert(back.end(), p, p + n); });
                EXPECT_TRUE(data == back);
            }
            // Checked after the inner scope, once the buffer and its spill file have been
            // destroyed.
            EXPECT_EQ(0, files.alive.load());
        }
    }
}

// A maker that throws, and a missing maker, both fail a write that goes past the memory limit with
// builder_error.
TEST(spill_buffer, a_spill_file_that_cannot_be_made_fails_the_write) {
    const bytes data(100, 'x');
    spill_buffer refused(10, []() -> std::unique_ptr<spill_file> { throw builder_error("no room"); });
    EXPECT_THROW(refused.write(data.data(), data.size()), builder_error);
    spill_buffer nowhere(10, nullptr);
    EXPECT_THROW(nowhere.write(data.data(), data.size()), builder_error);
    spill_buffer fits(10, nullptr);
    fits.write(data.data(), 10);  // what fits in memory needs no file
    EXPECT_EQ(10u, fits.size());
}

// One object of a test stream and the bytes it carries.
enum class data_kind { file, file_replace, uninstall, bitmap, metafile, splash };

// The path is used only by the file and uninstall kinds; the picture kinds ignore it.
struct test_object {
    data_kind kind;
    std::u16string path;
    bytes content;
};

// A template so that the same dispatch writes a memory_content in the two-pass parcel and a
// deflated_block in the one-pass one, keeping both object streams identical apart from how data is
// supplied.
template <class data_type>
void write_object(object_stream_writer& objects, const test_object& object, const data_type& data) {
    const file_times times{1, 2, 3};
    switch (object.kind) {
    case data_kind::file: objects.file(TAG_FILE_ASK, 0x20, times, object.path, data); break;
    case data_kind::file_replace: objects.file(TAG_FILE_REPLACE, 0x21, times, object.path, data); break;
    case data_kind::uninstall: objects.uninstall(0x20, times, object.path, data); break;
    case data_kind::bitmap: objects.bitmap_background(1, 0, data); break;
    case data_kind::metafile: objects.metafile(-1, 2, 300, 400, 0, data); break;
    case data_kind::splash: objects.splash(0, data); break;
    }
}

// Every kind of data-carrying object; files empty, tiny, of many small sizes, and larger than
// the memory limits below.
std::vector<test_object> sample_stream() {
    // Blocks and pictures come first, then files of all sizes; the largest are 400000 and 150000
    // bytes, above several of the memory limits used below.
    std::vector<test_object> objects = {
        {data_kind::splash, u"", bytes()},  // an empty picture is still a zlib stream
        {data_kind::bitmap, u"", noise(5000, 1)},
        {data_kind::metafile, u"", text(700, 2)},
        {data_kind::uninstall, u"Sample", noise(20000, 3)},
        {data_kind::file, u"User|empty.txt", bytes()},
        {data_kind::file, u"User|one.txt", bytes{'1'}},
        {data_kind::file, u"User|text.txt", text(150000, 4)},
        {data_kind::file, u"User|noise.bin", noise(400000, 5)},
        {data_kind::file_replace, u"App|replace.bin", text(70000, 6)},
    };
    // Names wrap after 26, so the files for i from 26 to 29 repeat the paths of a to d; odd i give
    // noise, even i text, and i 0 gives an empty text.
    for (std::uint32_t i = 0; i < 30; ++i) {
        objects.push_back({data_kind::file, u"User|many\\" + std::u16string(1, u'a' + i % 26) + u".dat",
                           i % 2 ? noise(i * 1301, 10 + i) : text(i * 2903, i)});
    }
    return objects;
}

// The same options feed both builders; set_deterministic takes out whatever would otherwise make
// two builds of one stream differ.
parcel_options deterministic_options(std::uint32_t mode, int level) {
    parcel_options options;
    options.set_block_mode(mode);
    options.compression_level = level;
    options.title = u"Pipeline";
    options.header_comment = u"Header";
    options.set_deterministic(5, 0xAB);
    return options;
}

// Builds with the writer compressing each memory content itself; a directory object comes first,
// then the stream in order, then the end.
std::vector<std::uint8_t> two_pass_parcel(const std::vector<test_object>& stream, const parcel_options& options) {
    const bytes stub = noise(1000, 99);
    return build_parcel(stub, password_key(u"pw", false), options, [&stream](object_stream_writer& objects) {
        objects.directory(0x10, u"User|many");
        for (const test_object& object : stream) write_object(objects, object, memory_content(object.content));
        objects.end();
    });
}

// The same stub, key, options and objects as two_pass_parcel, but every data object takes its data
// from the pipeline.
std::vector<std::uint8_t> one_pass_parcel(const std::vector<test_object>& stream, const parcel_options& options,
                                          const pipeline_settings& settings) {
    const bytes stub = noise(1000, 99);
    return build_parcel(stub, password_key(u"pw", false), options, [&](object_stream_writer& objects) {
        std::vector<content_reader> contents;
        for (const test_object& object : stream) contents.push_back(memory_content(object.content));
        // The pipeline is built inside the callback with the contents in stream order, and next is
        // then called once per object in that same order, which is the order it hands blocks back.
        deflate_pipeline data(contents, settings);
        objects.directory(0x10, u"User|many");
        for (const test_object& object : stream) write_object(objects, object, data.next());
        objects.end();
    });
}

// threads and window of 0 stand for the system's thread count, as the last case's description
// says; spills is whether any spill file is expected.
struct pipeline_case {
    const char* what;
    unsigned threads;
    unsigned window;
    std::size_t memory_limit;
    int level;
    std::uint32_t mode;
    bool spills;
};

// Each case pairs a block mode and level with thread, window and memory settings; the level is
// given to both the options and the pipeline so the compressed data can match.
TEST(deflate_pipeline, parcels_are_those_of_the_two_pass_writer_byte_for_byte) {
    const pipeline_case cases[] = {
        {"one thread, all in memory", 1, 1, 1 << 20, 9, BLOCK_MODE_CBC, false},
        {"two threads, large files spill", 2, 3, 65536, 9, BLOCK_MODE_ECB, true},
        {"four threads, everything spills", 4, 8, 0, 6, BLOCK_MODE_OFB, true},
        {"window smaller than the threads", 3, 2, 1000, 1, BLOCK_MODE_CFB, true},
        {"as many threads as the system has", 0, 0, 4 << 20, 9, BLOCK_MODE_CBC, false},
    };
    const std::vector<test_object> stream = sample_stream();
    for (const pipeline_case& c : cases) {
        SCOPED_TRACE(c.what);
        const parcel_options options = deterministic_options(c.mode, c.level);
        spill_files files;
        pipeline_settings settings;
        settings.threads = c.threads;
        settings.window = c.window;
        settings.memory_limit = c.memory_limit;
        settings.compression_level = c.level;
        settings.make_spill_file = files.maker();
        EXPECT_TRUE(two_pass_parcel(stream, options) == one_pass_parcel(stream, options, settings));
        // With limits of 1 or 4 MiB no content exceeds memory and no spill file is made; with
        // 65536, 1000 or 0 the larger contents spill.
        EXPECT_EQ(c.spills, files.made > 0);
        EXPECT_EQ(0, files.alive.load());
    }
}

// Delays fall from 36 ms for the first content to 3 ms for the twelfth, so with four threads the
// later ones usually finish first.
TEST(deflate_pipeline, blocks_come_back_in_the_order_given_whatever_finishes_first) {
    // Earlier contents take longer, so later ones are done first.
    const std::size_t count = 12;
    std::vector<content_reader> contents;
    std::vector<bytes> expected;
    // Without the reservation a push_back could reallocate and leave the earlier pointers
    // dangling.
    expected.reserve(count);  // the readers below point into it
    for (std::size_t i = 0; i < count; ++i) {
        expected.push_back(text(1000 + i * 100, i));
        const bytes* content = &expected.back();
        const int delay_ms = static_cast<int>(count - i) * 3;
        contents.push_back([content, delay_ms](const content_piece& piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            piece(content->data(), content->size());
        });
    }
    pipeline_settings settings;
    settings.threads = 4;
    settings.window = 6;
    deflate_pipeline data(contents, settings);
    // threads reports the count actually used; with an explicit 4 it is 4.
    EXPECT_EQ(4u, data.threads());
    for (std::size_t i = 0; i < count; ++i) {
        const deflated_block block = data.next();
        ASSERT_FALSE(block.failure) << i;
        EXPECT_EQ(expected[i].size(), block.input_length) << i;
        EXPECT_TRUE(expected[i] == inflate_block(block, expected[i].size())) << i;
    }
    // Taking a block after the last content fails with builder_error.
    EXPECT_THROW(data.next(), builder_error);
}

struct other_failure {
    int code;
};

// The second content fails at once, the third after giving two bytes; a failed content still
// yields a block, and its exception is rethrown when a writer uses that block.
TEST(deflate_pipeline, a_failure_is_thrown_where_its_block_stands) {
    const bytes good = text(5000, 0);
    std::vector<content_reader> contents = {
        memory_content(good),
        [](const content_piece&) { throw builder_error("second"); },
        [](const content_piece& piece) {
            piece(reinterpret_cast<const std::uint8_t*>("xx"), 2);
            throw other_failure{3};
        },
        memory_content(good),
    };
    pipeline_settings settings;
    settings.threads = 2;
    deflate_pipeline data(contents, settings);
    memory_sink sink;
    object_stream_writer objects(sink);
    objects.file(TAG_FILE_ASK, 0, file_times{}, u"one", data.next());

    // Taking a failed block does not throw; the failure is held in the block until it is written.
    const deflated_block second = data.next();
    // The object's own checks come first, as when the content is read in place.
    const std::u16string too_long(max_string_units + 1, u'a');
    try {
        objects.file(TAG_FILE_ASK, 0, file_times{}, too_long, second);
        ADD_FAILURE() << "a path above 259 units was written";
    } catch (const builder_error& error) {
        // The path check runs before the block is used, so the block's own failure does not hide
        // it.
        EXPECT_NE(std::string(error.what()).find("259"), std::string::npos) << error.what();
    }
    try {
        // The same failed block, offered again to an object with no path check, now rethrows its
        // stored failure.
        objects.splash(0, second);
        ADD_FAILURE() << "the failed block was written";
    } catch (const builder_error& error) {
        EXPECT_STREQ("second", error.what());
    }
    // Any type of failure travels as it was thrown.
    EXPECT_THROW(objects.uninstall(0, file_times{}, u"u", data.next()), other_failure);
    // The fourth content was deflated while the others failed and still writes normally.
    objects.splash(0, data.next());  // later blocks are not affected
}

// Destroying the pipeline must stop workers that are inside a content and remove the spill files
// they made.
TEST(deflate_pipeline, stopping_waits_for_no_content_and_leaves_no_spill_file) {
    // Contents that never end: only stopping ends them.
    const content_reader endless = [](const content_piece& piece) {
        const bytes chunk = noise(65536, 8);
        for (;;) piece(chunk.data(), chunk.size());
    };
    for (std::size_t taken = 0; taken < 3; ++taken) {
        SCOPED_TRACE("blocks taken: " + std::to_string(taken));
        spill_files files;
        // Up to two empty contents are taken first, so the pipeline is stopped at different points
        // in its queue.
        std::vector<content_reader> contents(taken, memory_content(nullptr, 0));
        contents.insert(contents.end(), 5, endless);
        pipeline_settings settings;
        settings.threads = 2;
        // With so small a limit an endless content spills almost at once, which is what the wait
        // below uses to see that a worker is inside one.
        settings.memory_limit = 1000;
        settings.make_spill_file = files.maker();
        {
            deflate_pipeline data(contents, settings);
            for (std::size_t i = 0; i < taken; ++i) EXPECT_EQ(0u, data.next().input_length);
            while (files.made < 1) std::this_thread::yield();  // a worker is inside an endless content
        }
        EXPECT_EQ(0, files.alive.load());
    }
}

// The sink throws once 100000 bytes have passed; the exception unwinds through the pipeline, whose
// destruction must stop its workers and free its spill files.
TEST(deflate_pipeline, a_writer_that_fails_midway_ends_the_pipeline) {
    class failing_sink : public byte_sink {
    public:
        void write(const std::uint8_t*, std::size_t length) override {
            written += length;
            if (written > 100000) throw builder_error("disk full");
        }
        std::size_t written = 0;
    };
    const std::vector<test_object> stream = sample_stream();
    spill_files files;
    failing_sink sink;
    try {
        // An empty stub content and default options: only the size written to the sink matters
        // here.
        parcel_writer parcel(sink, empty_content(), password_key(u"pw", false), parcel_options());
        object_stream_writer objects(parcel.plaintext());
        std::vector<content_reader> contents;
        for (const test_object& object : stream) contents.push_back(memory_content(object.content));
        pipeline_settings settings;
        settings.memory_limit = 4096;
        settings.make_spill_file = files.maker();
        // Declared last in the try block, so it is destroyed first while the exception unwinds,
        // before the writers it feeds.
        deflate_pipeline data(contents, settings);
        for (const test_object& object : stream) write_object(objects, object, data.next());
        ADD_FAILURE() << "the sink did not fail";
    } catch (const builder_error& error) {
        EXPECT_STREQ("disk full", error.what());
    }
    // No spill file survives the pipeline's destruction even though blocks remained unread.
    EXPECT_EQ(0, files.alive.load());
}

class scratch_file {
public:
    // Each file gets a new name from counter_, so the files of one run never share a path.
    explicit scratch_file(const bytes& content)
        : path_(std::filesystem::temp_directory_path() / ("zentrel_pipeline_" + std::to_string(counter_++))) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
        out.close();
        // An hour back, so that any write moves it.
        std::filesystem::last_write_time(path_, std::filesystem::last_write_time(path_) - std::chrono::hours(1));
    }
    ~scratch_file() {
        std::error_code ignored;
        // The error code form keeps the destructor from throwing if the file is already gone.
        std::filesystem::remove(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    static int counter_;
    std::filesystem::path path_;
};

int scratch_file::counter_ = 0;

// The first block reads the file back whole; the second grows the file from inside its own read.
TEST(stable_file_content, reads_a_file_once_and_refuses_one_that_changed_meanwhile) {
    const bytes content = text(100000, 0);
    {
        scratch_file file(content);
        bytes read;
        stable_file_content(file.path())(
            [&read](const std::uint8_t* p, std::size_t n) { read.insert(read.end(), p, p + n); });
        EXPECT_TRUE(content == read);
    }
    {
        scratch_file file(content);
        const std::filesystem::path path = file.path();
        bool changed = false;
        try {
            stable_file_content(path)([&changed, &path](const std::uint8_t*, std::size_t) {
                // The piece callback may run many times, so the flag makes the file grow only
                // once.
                if (changed) return;
                changed = true;
                std::ofstream append(path, std::ios::binary | std::ios::app);
                append << "more";
            });
            ADD_FAILURE() << "a file that grew while it was read was taken";
        } catch (const builder_error& error) {
            // The exact message is compared, so rewording it in stable_file_content breaks this
            // test.
            EXPECT_STREQ("An input changed while it was being packed.", error.what());
        }
    }
}

}  // namespace
}  // namespace zentrel
