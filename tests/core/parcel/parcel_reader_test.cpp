// The parcel reader that the extractor and the command-line tool share: the integrity digest,
// the key from a password or a key file through a provider, and the deciphering loop with its
// progress and cancel callbacks, on parcels built with the builder.
#include "core/parcel/parcel_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/base/memory_source.h"
#include "core/crypto/key_source.h"
#include "core/objects/object_stream.h"
#include "tools/builder/key_file_writer.h"
#include "tools/builder/parcel_writer.h"

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

// Runs action and returns the message of the fatal_failure it throws, or MSG_NONE when it returns
// normally. Any other exception type passes straight through, so the tests below check sys_error
// and std::runtime_error with their own try or EXPECT_THROW.
message_id failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const fatal_failure& failure) {
        return failure.message;
    }
    return MSG_NONE;
}

// Counts chunks and bytes; asks to stop after stop_after chunks (0: never).
class counting_observer : public read_observer {
public:
    // With stop_after 0, cancel_requested stays false. With a positive value it turns true at the
    // first poll after that many advanced calls have been counted.
    explicit counting_observer(int stop_after = 0) : stop_after_(stop_after) {}
    // The reader calls this once per chunk. largest keeps the biggest single count, so a test can
    // check that no chunk exceeds read_chunk_size.
    void advanced(std::uint32_t count) override {
        ++chunks;
        bytes_done += count;
        largest = count > largest ? count : largest;
    }
    // Every poll is counted so a test can compare polls with chunks. The answer depends only on
    // chunks already reported, not on how often it has been asked.
    bool cancel_requested() override {
        ++polls;
        return stop_after_ != 0 && chunks >= stop_after_;
    }
    int chunks = 0;
    int polls = 0;
    std::uint64_t bytes_done = 0;
    std::uint32_t largest = 0;

private:
    int stop_after_;
};

// Records the files the parser completes and their sizes.
class file_recorder : public object_handler {
public:
    bool uninstall_enabled() const override { return false; }
    void directory(std::uint32_t, const char16_t*, std::size_t) override {}
    // Each started file pushes a path and a zero size together, so paths[i] and sizes[i] stay
    // paired for the checks below. It returns true for every file.
    bool begin_file(std::uint32_t, std::uint32_t, const file_times&, const char16_t* path, std::size_t length) override {
        paths.emplace_back(path, length);
        sizes.push_back(0);
        return true;
    }
    void begin_uninstaller(std::uint32_t, const file_times&, const char16_t*, std::size_t) override {}
    // Adds to the size of the last file begun. It relies on begin_file having been called first,
    // since back() on an empty vector is undefined.
    void write_file_data(const std::uint8_t*, std::size_t length) override { sizes.back() += length; }
    void finish_file(bool) override {}
    void shortcut_field(unsigned, const char16_t*, std::size_t) override {}
    void colour_background(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void begin_picture(const picture_object&) override {}
    void write_picture_data(const std::uint8_t*, std::size_t) override {}
    void finish_picture() override {}
    void comment(const char16_t*, std::size_t) override {}

    std::vector<std::u16string> paths;
    std::vector<std::size_t> sizes;
};

// Gives the password and the key files it was set up with, in order, and records what it was
// asked and told.
class scripted_keys : public key_provider {
public:
    // Gives the same password on every ask and counts the asks, so tests can prove the reader
    // asked exactly once.
    void password(std::u16string& text) override {
        ++password_asks;
        text = given_password;
    }
    // Files are handed out first in, first out and counted only when one is given. Once the list
    // is empty it throws std::runtime_error, which ends the reader's key search.
    std::unique_ptr<byte_source> next_key_file() override {
        if (files.empty()) throw std::runtime_error("no key file left");
        auto file = std::make_unique<memory_source>(files.front());
        files.erase(files.begin());
        ++key_file_asks;
        return file;
    }
    // Reasons are kept in the order they were told, one for each rejected file.
    void key_file_refused(message_id reason) override { refusals.push_back(reason); }

    std::u16string given_password;
    std::vector<bytes> files;
    int password_asks = 0;
    int key_file_asks = 0;
    std::vector<message_id> refusals;
};

// The same timestamps for every packed file; no test checks their values.
file_times some_times() { return file_times{1, 2, 3}; }

// A linear congruential step keeps the top byte of each state as one output byte. The fixed seed
// makes equal lengths give equal content on every run.
bytes sample_content(std::size_t length) {
    bytes out(length);
    std::uint32_t x = 12345;
    for (auto& byte : out) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// A parcel with one file of content_length incompressible bytes under the given key.
bytes parcel_with_file(const parcel_key& key, std::size_t content_length, std::uint32_t flags = 0) {
    const bytes content = sample_content(content_length);
    parcel_options options;
    options.flags = flags;
    // The object stream holds one file under TAG_FILE_REPLACE and then its end, so a full read
    // gives exactly one begin_file with content_length bytes of data.
    return build_parcel(bytes(100, 0x4D), key, options, [&](object_stream_writer& objects) {
        objects.file(TAG_FILE_REPLACE, 0x20, some_times(), u"User|a.bin", memory_content(content));
        objects.end();
    });
}

// The last 16 bytes are the stored digest and are not reported as progress, so bytes_done is size
// minus 16. With 50000 content bytes the digested part spans more than one chunk, so largest
// reaches read_chunk_size and the chunk count is the ceiling of the digested length over
// read_chunk_size. There is one poll per chunk. The source ends at its last byte because the
// digest is read as well.
TEST(verify_parcel_digest, accepts_a_sound_parcel_in_chunks_of_at_most_16384_bytes) {
    const bytes parcel = parcel_with_file(password_key(u"pw", false), 50000);
    memory_source file(parcel);
    counting_observer observer;
    verify_parcel_digest(file, &observer);
    EXPECT_EQ(observer.bytes_done, parcel.size() - 16);
    EXPECT_EQ(observer.largest, read_chunk_size);
    EXPECT_EQ(observer.chunks, static_cast<int>((parcel.size() - 16 + read_chunk_size - 1) / read_chunk_size));
    EXPECT_EQ(observer.polls, observer.chunks);
    EXPECT_EQ(file.position(), parcel.size());
}

TEST(verify_parcel_digest, refuses_any_changed_byte_and_a_changed_digest) {
    const bytes parcel = parcel_with_file(password_key(u"pw", false), 3000);
    // The offsets cover the first byte, the middle, the last digested byte (size - 17) and the
    // last byte of the stored digest (size - 1). A single flipped bit anywhere must give
    // MSG_INVALID_DATA_FILE.
    for (std::size_t at : {std::size_t{0}, parcel.size() / 2, parcel.size() - 17, parcel.size() - 1}) {
        bytes damaged = parcel;
        damaged[at] ^= 0x01;
        memory_source file(damaged);
        EXPECT_EQ(failure_of([&] { verify_parcel_digest(file, nullptr); }), MSG_INVALID_DATA_FILE) << at;
    }
}

TEST(verify_parcel_digest, a_file_shorter_than_its_digest_is_an_end_of_file) {
    // Sizes 0, 1 and 15 cannot hold a 16-byte digest. The failure is a sys_error with
    // SYS_END_OF_FILE, not a data-file message.
    for (std::size_t size : {0, 1, 15}) {
        memory_source file(bytes(size, 0));
        try {
            verify_parcel_digest(file, nullptr);
            ADD_FAILURE() << size << ": accepted";
        } catch (const sys_error& error) {
            EXPECT_EQ(error.code, SYS_END_OF_FILE) << size;
        }
    }
    // Exactly the digest: the MD5 of nothing.
    const bytes empty_digest = {0xD4, 0x1D, 0x8C, 0xD9, 0x8F, 0x00, 0xB2, 0x04,
                                0xE9, 0x80, 0x09, 0x98, 0xEC, 0xF8, 0x42, 0x7E};
    // With exactly 16 bytes, the digested part is empty and the whole file is the digest, so it is
    // accepted.
    memory_source file(empty_digest);
    EXPECT_NO_THROW(verify_parcel_digest(file, nullptr));
}

TEST(verify_parcel_digest, cancel_stops_after_the_chunk_that_saw_it) {
    // 60000 content bytes need more than two chunks. stop_after 2 makes the poll after the second
    // chunk ask to cancel, so exactly two full chunks have been consumed when
    // MSG_OPERATION_ABORTED is thrown.
    const bytes parcel = parcel_with_file(password_key(u"pw", false), 60000);
    memory_source file(parcel);
    counting_observer observer(2);
    EXPECT_EQ(failure_of([&] { verify_parcel_digest(file, &observer); }), MSG_OPERATION_ABORTED);
    EXPECT_EQ(observer.chunks, 2);
    EXPECT_EQ(file.position(), 2 * read_chunk_size);
}

TEST(set_parcel_key, raw_and_invalid_key_ids_are_refused_before_anything_is_asked) {
    const struct {
        const std::uint8_t* key_id;
        message_id expected;
    } cases[] = {{raw_key_id, MSG_RAW_KEYS_UNSUPPORTED}, {invalid_key_id, MSG_INVALID_KEY}};
    for (const auto& c : cases) {
        // Only key_id is filled in. Raw and invalid ids fail with their own messages before the
        // provider is called, so both ask counts stay zero.
        parcel_header header;
        std::memcpy(header.key_id, c.key_id, 16);
        file_recorder sink;
        object_parser parser(sink);
        decryption_stream stream(parser);
        scripted_keys keys;
        EXPECT_EQ(failure_of([&] { set_parcel_key(stream, header, keys); }), c.expected);
        EXPECT_EQ(keys.password_asks + keys.key_file_asks, 0);
    }
}

// Reads a whole parcel with the reader, as list and test do; returns the files it held.
file_recorder read_whole(const bytes& parcel, scripted_keys& keys, read_observer* observer = nullptr) {
    // The steps run in the order a caller must keep: digest, layout, key, then deciphering.
    // Afterwards the stream must have wiped its key material by itself.
    memory_source file(parcel);
    verify_parcel_digest(file, nullptr);
    const parcel_layout layout = read_parcel_layout(file, false);
    file_recorder recorder;
    object_parser parser(recorder);
    decryption_stream stream(parser);
    set_parcel_key(stream, layout.header, keys);
    decipher_parcel_data(file, layout, stream, observer);
    EXPECT_TRUE(stream.secrets_cleared());
    return recorder;
}

TEST(set_parcel_key, a_password_becomes_the_key_and_case_folding_follows_the_header) {
    const struct {
        const char* what;
        std::u16string packed;
        bool case_insensitive;
        std::u16string given;
        bool opens;
    } cases[] = {
        {"same password", u"Open Sesame", false, u"Open Sesame", true},
        {"other case, case-sensitive", u"Open Sesame", false, u"open sesame", false},
        {"other case, case-insensitive", u"Open Sesame", true, u"OPEN sesame", true},
        {"characters beyond ANSI", u"\u65e5\u672c\u00e9\u20ac", false, u"\u65e5\u672c\u00e9\u20ac", true},
    };
    for (const auto& c : cases) {
        // Each case packs one password under the case-folding flag and offers another. The two
        // sesame passwords differ only in case, so the second case fails and the third opens. The
        // last case shows that characters beyond ANSI reach the key intact.
        const bytes parcel = parcel_with_file(password_key(c.packed, c.case_insensitive), 1000);
        scripted_keys keys;
        keys.given_password = c.given;
        if (c.opens) {
            const file_recorder files = read_whole(parcel, keys);
            ASSERT_EQ(files.paths.size(), 1u) << c.what;
            EXPECT_EQ(files.sizes[0], 1000u) << c.what;
        } else {
            // A wrong key deciphers into garbage: the stream or the parser refuses it.
            EXPECT_NE(failure_of([&] { read_whole(parcel, keys); }), MSG_NONE) << c.what;
        }
        // Whether or not the parcel opens, the password is asked for exactly once and no key file
        // is asked for.
        EXPECT_EQ(keys.password_asks, 1) << c.what;
        EXPECT_EQ(keys.key_file_asks, 0) << c.what;
    }
}

void fixed_random(std::uint8_t* data, std::size_t length) {
    // The state is static and shared, so the two generate_key_file calls below get different
    // bytes. The output depends on how many bytes earlier calls have drawn.
    static std::uint32_t x = 99;
    for (std::size_t i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        data[i] = static_cast<std::uint8_t>(x >> 24);
    }
}

TEST(set_parcel_key, key_files_are_tried_in_turn_and_each_refusal_is_told) {
    key_file right = generate_key_file(3, fixed_random);
    key_file other = generate_key_file(1, fixed_random);
    const bytes right_bytes = serialize_key_file(right);
    memory_source right_source(right_bytes);
    // The parcel is keyed to the third record of a three-record key file.
    const bytes parcel = parcel_with_file(key_file_key(right_source, right.records[2].id), 40000);

    bytes not_a_key_file(600, 0x11);
    bytes newer = right_bytes;
    newer[16] = 0x01;
    newer[17] = 0x02;  // version 513
    bytes without_record = right_bytes;
    without_record.resize(578 + 528);  // only the first record

    scripted_keys keys;
    // The first four candidates fail in turn for different reasons: bytes that are not a key file,
    // a changed version field, another key file, and a truncated copy that lacks the third record.
    // The fifth opens the parcel, so there are five asks and four refusals; the accepted file is
    // not reported.
    keys.files = {not_a_key_file, newer, serialize_key_file(other), without_record, right_bytes};
    const file_recorder files = read_whole(parcel, keys);
    EXPECT_EQ(files.sizes.at(0), 40000u);
    EXPECT_EQ(keys.key_file_asks, 5);
    EXPECT_EQ(keys.password_asks, 0);
    const std::vector<message_id> expected = {MSG_INVALID_KEY_FILE, MSG_INVALID_KEY_FILE_VERSION,
                                              MSG_WRONG_KEY_FILE, MSG_KEY_NOT_FOUND};
    EXPECT_EQ(keys.refusals, expected);
}

TEST(set_parcel_key, what_the_provider_throws_ends_the_search) {
    key_file right = generate_key_file(1, fixed_random);
    const bytes right_bytes = serialize_key_file(right);
    memory_source right_source(right_bytes);
    const bytes parcel = parcel_with_file(key_file_key(right_source, right.records[0].id), 100);
    scripted_keys keys;  // no file at all: the provider gives up
    // The provider's std::runtime_error is not turned into a fatal_failure; it reaches the caller
    // unchanged.
    EXPECT_THROW(read_whole(parcel, keys), std::runtime_error);
}

TEST(decipher_parcel_data, reads_the_data_region_in_chunks_and_polls_once_more_at_the_end) {
    // 70000 bytes span several chunks. Progress covers only the data region, layout.data_length
    // bytes. After the last chunk the reader polls once more, so polls is chunks + 1. The layout
    // is read again from a fresh source because read_whole keeps its own.
    const bytes parcel = parcel_with_file(password_key(u"pw", false), 70000);
    scripted_keys keys;
    keys.given_password = u"pw";
    counting_observer observer;
    const file_recorder files = read_whole(parcel, keys, &observer);
    EXPECT_EQ(files.sizes.at(0), 70000u);
    memory_source file(parcel);
    const parcel_layout layout = read_parcel_layout(file, true);
    EXPECT_EQ(observer.bytes_done, static_cast<std::uint64_t>(layout.data_length));
    EXPECT_EQ(observer.largest, read_chunk_size);
    EXPECT_EQ(observer.polls, observer.chunks + 1);
}

TEST(decipher_parcel_data, cancel_stops_before_the_next_chunk_and_leaves_the_secrets_to_the_stream) {
    const bytes parcel = parcel_with_file(password_key(u"pw", false), 70000);
    memory_source file(parcel);
    // This test skips the digest check and goes straight to the layout, key and deciphering.
    const parcel_layout layout = read_parcel_layout(file, true);
    file_recorder recorder;
    object_parser parser(recorder);
    // The stream is on the heap so it can still be inspected after the abort; the unique_ptr
    // destroys it when the test ends.
    auto stream = std::make_unique<decryption_stream>(parser);
    scripted_keys keys;
    keys.given_password = u"pw";
    set_parcel_key(*stream, layout.header, keys);
    // stop_after 1 aborts at the poll after the first chunk. The position is then exactly one
    // chunk past data_start.
    counting_observer observer(1);
    EXPECT_EQ(failure_of([&] { decipher_parcel_data(file, layout, *stream, &observer); }), MSG_OPERATION_ABORTED);
    EXPECT_EQ(observer.chunks, 1);
    EXPECT_EQ(file.position(), layout.data_start + read_chunk_size);
    // The stream still holds the key; its destructor wipes it on the way out of a run.
    EXPECT_FALSE(stream->secrets_cleared());
}

}  // namespace
}  // namespace zentrel
