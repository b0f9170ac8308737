// Deflates the data of a whole object stream on worker threads, ahead of the one thread that
// writes the stream, and hands the blocks back in stream order.
//
// The contents are given up front, in the order their objects stand in the stream. Each is
// read and deflated once, by whichever worker is free, into a deflated_block (in memory up to
// memory_limit bytes, in a spill file beyond). At most `window` blocks are being made or wait
// to be taken at a time, counted from the next one the writer takes: memory stays bounded,
// and a large content at the head holds back only window - 1 others. The writer takes the
// blocks with next(), one by one in order, and passes each to object_stream_writer, so the
// stream, and the encryption and digest behind it, see exactly the bytes of a single thread.
//
// A content that throws (cannot be read, changed, no room for its spill file) gives a block
// that carries the failure; object_stream_writer throws it at that block's place in the
// stream, so the first failure in stream order is the one reported. The destructor stops the
// workers (one busy with a content gives it up at its next piece), joins them and drops every
// block not taken, with its spill file: a pack that fails anywhere ends without waiting for
// contents it will not write.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "object_stream_writer.h"

namespace zentrel {

struct pipeline_settings {
    int compression_level = default_compression_level;
    // Workers; 0: one per core the system reports (at least one).
    unsigned threads = 0;
    // Blocks in flight; 0: two more than the workers. At most window * memory_limit bytes of
    // compressed data are held in memory.
    unsigned window = 0;
    // Bytes of compressed data a block keeps in memory before it spills to a file.
    std::size_t memory_limit = 4u << 20;
    spill_file_maker make_spill_file;
};

class deflate_pipeline {
public:
    // Starts the workers; they begin with the first contents at once.
    deflate_pipeline(std::vector<content_reader> contents, const pipeline_settings& settings);
    ~deflate_pipeline();
    deflate_pipeline(const deflate_pipeline&) = delete;
    deflate_pipeline& operator=(const deflate_pipeline&) = delete;

    // The block of the next content in order, once it is made (it may carry a failure).
    // Throws builder_error when every content was taken already.
    deflated_block next();

    unsigned threads() const { return static_cast<unsigned>(workers_.size()); }

private:
    struct slot {
        content_reader content;
        bool done = false;
        deflated_block block;
    };

    void work();
    bool claim(std::size_t& index);
    deflated_block make_block(const content_reader& content);
    void stop();

    pipeline_settings settings_;
    std::size_t window_;
    std::vector<slot> slots_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable work_ready_;   // a content may be claimed, or stopping
    std::condition_variable block_ready_;  // a block was made
    std::size_t next_to_claim_ = 0;
    std::size_t next_to_take_ = 0;
    std::atomic<bool> stopping_{false};
};

}  // namespace zentrel
