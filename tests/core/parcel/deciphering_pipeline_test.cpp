// Deciphering on a worker thread: whatever the parcel (every block mode, any length, damaged
// data, a failing read) and whatever the caller does (cancel at any chunk, a consumer that
// refuses the data), the consumer and the observer see exactly what the one-thread loop shows
// them, in the same order, and the worker is gone when run() returns or throws.
#include "core/parcel/deciphering_pipeline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/base/memory_source.h"
#include "core/parcel/parcel_reader.h"
#include "tools/builder/parcel_writer.h"

#ifdef _WIN32
#include "win32/platform/pipeline_threads.h"
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace zentrel {
namespace {

using bytes = std::vector<std::uint8_t>;

#ifdef _WIN32
using system_threads = win32_pipeline_threads;
#else
class counting_semaphore {
public:
    void post() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        ready_.notify_one();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return count_ > 0; });
        --count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    unsigned count_ = 0;
};

class system_threads final : public pipeline_threads {
public:
    ~system_threads() { join(); }
    bool start(void (*body)(void*), void* context) override {
        thread_ = std::thread(body, context);
        return true;
    }
    void join() override {
        if (thread_.joinable()) thread_.join();
    }
    void post(signal which) override { semaphore(which).post(); }
    void wait(signal which) override { semaphore(which).wait(); }

private:
    counting_semaphore& semaphore(signal which) { return which == signal::slot_free ? free_ : filled_; }
    counting_semaphore free_;
    counting_semaphore filled_;
    std::thread thread_;
};
#endif

// A platform that cannot make a thread: the pipeline deciphers on the calling thread.
class no_threads final : public pipeline_threads {
public:
    bool start(void (*)(void*), void*) override { return false; }
    void join() override {}
    void post(signal) override {}
    void wait(signal) override {}
};

// One line per call the consumer and the observer get; consecutive plaintext is summed up as
// its length and a hash, so that a different split of the same bytes reads the same.
class call_trace : public plaintext_sink, public read_observer {
public:
    // cancel_at: the poll after that many chunks asks to stop (0: never); refuse_at: the
    // consumer throws on the feed that brings plaintext beyond that many bytes (0: never).
    call_trace(int cancel_at, std::uint64_t refuse_at) : cancel_at_(cancel_at), refuse_at_(refuse_at) {}

    void reset() override { line("reset"); }
    void feed(const std::uint8_t* data, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) hash_ = (hash_ ^ data[i]) * 16777619u;
        pending_ += count;
        fed_ += count;
        if (refuse_at_ != 0 && fed_ > refuse_at_) throw std::runtime_error("consumer refuses");
    }
    void check_end() override { line("check_end"); }
    void advanced(std::uint32_t count) override {
        ++chunks_;
        line("advanced " + std::to_string(count));
    }
    bool cancel_requested() override {
        line("poll");
        return cancel_at_ != 0 && chunks_ >= cancel_at_;
    }

    std::vector<std::string> finished() {
        line("");
        return lines_;
    }

private:
    void line(const std::string& text) {
        if (pending_ != 0) {
            lines_.push_back("plaintext " + std::to_string(pending_) + " #" + std::to_string(hash_));
            pending_ = 0;
            hash_ = 2166136261u;
        }
        if (!text.empty()) lines_.push_back(text);
    }

    int cancel_at_;
    std::uint64_t refuse_at_;
    int chunks_ = 0;
    std::uint64_t fed_ = 0;
    std::uint64_t pending_ = 0;
    std::uint32_t hash_ = 2166136261u;
    std::vector<std::string> lines_;
};

// Reads from memory, failing with a system error on the read that reaches fail_at bytes of
// the file (0: never).
class failing_source : public memory_source {
public:
    failing_source(const std::vector<std::uint8_t>& data, std::uint64_t fail_at) : memory_source(data), fail_at_(fail_at) {}
    void read_exact(void* buffer, std::uint32_t count) override {
        if (fail_at_ != 0 && position() + count >= fail_at_) throw sys_error{23};
        memory_source::read_exact(buffer, count);
    }

private:
    std::uint64_t fail_at_;
};

struct outcome {
    std::vector<std::string> calls;
    std::string ended;  // how run ended: "returned", or what it threw
    std::uint64_t position = 0;
};

std::string what_was_thrown(const std::function<void()>& action) {
    try {
        action();
    } catch (const fatal_failure& failure) {
        return "fatal_failure " + std::to_string(failure.message);
    } catch (const sys_error& error) {
        return "sys_error " + std::to_string(error.code);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "returned";
}

struct case_setup {
    const char* what;
    std::uint32_t mode = BLOCK_MODE_CBC;
    std::size_t content_length = 70000;
    // Damage: XOR 0x55 into the encrypted data at this offset from the region's start (a
    // negative one counts from its end); drop that many bytes from the end of the region.
    long damage_at = -1000000000;
    std::uint32_t drop_tail = 0;
    std::uint64_t fail_read_at = 0;  // bytes into the data region
    int cancel_at = 0;
    std::uint64_t refuse_at = 0;
};

const parcel_key& the_key() {
    static const parcel_key key = password_key(u"pipeline", false);
    return key;
}

bytes content_of(std::size_t length) {
    bytes out(length);
    std::uint32_t x = 99;
    for (auto& byte : out) {
        x = x * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

bytes parcel_for(const case_setup& setup) {
    parcel_options options;
    options.set_block_mode(setup.mode);
    const bytes content = content_of(setup.content_length);
    bytes parcel = build_parcel(bytes(64, 0x4D), the_key(), options, [&](object_stream_writer& objects) {
        objects.file(TAG_FILE_REPLACE, 0x20, file_times{1, 2, 3}, u"User|a.bin", memory_content(content));
        objects.end();
    });
    memory_source file(parcel);
    const parcel_layout layout = read_parcel_layout(file, false);
    const std::uint64_t start = layout.data_start;
    const std::uint64_t length = static_cast<std::uint64_t>(layout.data_length);
    if (setup.damage_at != -1000000000) {
        const std::uint64_t at = setup.damage_at >= 0 ? start + setup.damage_at : start + length + setup.damage_at;
        parcel[at] ^= 0x55;
    }
    if (setup.drop_tail != 0) {
        // The region shrinks: the trailer moves up, and the header offset in it keeps pointing
        // at the header.
        parcel.erase(parcel.begin() + static_cast<std::ptrdiff_t>(start + length - setup.drop_tail),
                     parcel.begin() + static_cast<std::ptrdiff_t>(start + length));
    }
    return parcel;
}

// Runs the one-thread loop (threads == nullptr) or the pipeline over the parcel.
outcome read_with(const case_setup& setup, const bytes& parcel, pipeline_threads* threads) {
    memory_source plain(parcel);
    const parcel_layout layout = read_parcel_layout(plain, false);
    failing_source file(parcel, setup.fail_read_at == 0 ? 0 : layout.data_start + setup.fail_read_at);
    call_trace trace(setup.cancel_at, setup.refuse_at);
    outcome result;
    if (threads == nullptr) {
        decryption_stream stream(trace);
        stream.set_key(the_key().material.data());
        result.ended = what_was_thrown([&] { decipher_parcel_data(file, layout, stream, &trace); });
    } else {
        deciphering_pipeline pipeline(trace, *threads);
        pipeline.stream().set_key(the_key().material.data());
        result.ended = what_was_thrown([&] { pipeline.run(file, layout, &trace); });
    }
    result.calls = trace.finished();
    result.position = file.position() - layout.data_start;
    return result;
}

const case_setup cases[] = {
    {"CBC, a file over several chunks"},
    {"ECB", BLOCK_MODE_ECB},
    {"CFB", BLOCK_MODE_CFB},
    {"OFB", BLOCK_MODE_OFB},
    {"not enciphered", 1},
    {"all of it in one buffer", BLOCK_MODE_CBC, 10},
    {"empty file", BLOCK_MODE_CBC, 0},
    {"one chunk to the byte", BLOCK_MODE_CBC, 16300},
    {"beyond the ring of buffers", BLOCK_MODE_CBC, 3 * 1024 * 1024 + 12345},
    {"start offset garbled", BLOCK_MODE_CBC, 70000, 0},
    {"garbled in the middle", BLOCK_MODE_CBC, 600000, 300000},
    {"padding garbled", BLOCK_MODE_CBC, 600000, -1},
    {"region cut short of a block", BLOCK_MODE_CBC, 600000, -1000000000, 3},
    {"a read fails", BLOCK_MODE_CBC, 600000, -1000000000, 0, 5 * 16384 + 1},
    {"a read fails beyond the ring", BLOCK_MODE_CFB, 2 * 1024 * 1024, -1000000000, 0, 1500000},
    {"cancel after the first chunk", BLOCK_MODE_CBC, 600000, -1000000000, 0, 0, 1},
    {"cancel after the seventeenth chunk", BLOCK_MODE_OFB, 600000, -1000000000, 0, 0, 17},
    {"cancel at the poll before the end", BLOCK_MODE_CBC, 70000, -1000000000, 0, 0, 5},
    {"the consumer refuses", BLOCK_MODE_ECB, 2 * 1024 * 1024, -1000000000, 0, 0, 0, 700000},
};

TEST(deciphering_pipeline, shows_the_consumer_and_the_observer_what_the_one_thread_loop_shows) {
    for (const case_setup& setup : cases) {
        const bytes parcel = parcel_for(setup);
        const outcome expected = read_with(setup, parcel, nullptr);
        system_threads threads;
        const outcome threaded = read_with(setup, parcel, &threads);
        EXPECT_EQ(threaded.ended, expected.ended) << setup.what;
        EXPECT_EQ(threaded.calls, expected.calls) << setup.what;
        no_threads none;
        const outcome alone = read_with(setup, parcel, &none);
        EXPECT_EQ(alone.ended, expected.ended) << setup.what;
        EXPECT_EQ(alone.calls, expected.calls) << setup.what;
    }
}

TEST(deciphering_pipeline, the_worker_reads_at_most_a_ring_ahead_of_a_caller_that_stops) {
    // A consumer that refuses early, in a parcel much longer than the ring: the worker stops
    // instead of reading on to the end.
    case_setup setup{"refuses early", BLOCK_MODE_CBC, 8 * 1024 * 1024};
    setup.refuse_at = 100000;
    const bytes parcel = parcel_for(setup);
    system_threads threads;
    const outcome threaded = read_with(setup, parcel, &threads);
    EXPECT_EQ(threaded.ended, "consumer refuses");
    const std::uint64_t ahead = (deciphering_pipeline::slot_count + 2) * std::uint64_t{deciphering_pipeline::slot_capacity};
    EXPECT_LT(threaded.position, ahead);
}

TEST(deciphering_pipeline, wipes_the_plaintext_it_held) {
    const case_setup setup{"plain"};
    const bytes parcel = parcel_for(setup);
    memory_source file(parcel);
    const parcel_layout layout = read_parcel_layout(file, false);
    call_trace trace(0, 0);
    system_threads threads;
    deciphering_pipeline pipeline(trace, threads);
    EXPECT_TRUE(pipeline.buffers_cleared());
    pipeline.stream().set_key(the_key().material.data());
    pipeline.run(file, layout, &trace);
    EXPECT_FALSE(pipeline.buffers_cleared());
    EXPECT_TRUE(pipeline.stream().secrets_cleared());
    pipeline.wipe_buffers();
    EXPECT_TRUE(pipeline.buffers_cleared());
}

}  // namespace
}  // namespace zentrel
