/*
 * Runs the deflate pipeline. The constructor moves each content into its own slot and starts the
 * workers. Each worker loops: claim() an index, make_block() from that content, then store the
 * block in the slot. next() waits for the slot at next_to_take_, so blocks come back in order. One
 * mutex guards the slots' done flags and both counters. work_ready_ wakes workers when the window
 * moves or on stop, and block_ready_ wakes the taker when a slot is done.
 */
#include "deflate_pipeline.h"

#include <algorithm>

namespace zentrel {

namespace {

// Thrown inside a worker's content when the pipeline stops; never leaves the worker.
struct pipeline_stopped {};

unsigned worker_count(unsigned asked) {
    if (asked > 0) return asked;
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

deflate_pipeline::deflate_pipeline(std::vector<content_reader> contents, const pipeline_settings& settings)
    : settings_(settings), slots_(contents.size()) {
    for (std::size_t i = 0; i < contents.size(); ++i) slots_[i].content = std::move(contents[i]);
    const unsigned threads = worker_count(settings.threads);
    // Example: with 4 threads and window 0, the window is 6.
    window_ = settings.window > 0 ? settings.window : threads + 2;
    try {
        for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
    } catch (...) {
        // If a thread fails to start, the ones already running are stopped and joined here. No
        // destructor runs for a half-built object, and destroying a joinable std::thread
        // terminates the program.
        stop();
        throw;
    }
}

deflate_pipeline::~deflate_pipeline() {
    stop();
}

void deflate_pipeline::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) worker.join();
    }
}

// Takes the next content when the window allows; false when there is none left or the
// pipeline stops.
bool deflate_pipeline::claim(std::size_t& index) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_ready_.wait(lock, [this] {
        // Example: with next_to_take_ 2 and window_ 6, contents 2..7 may be claimed; claiming 8
        // waits until next() has taken 2.
        return stopping_ || next_to_claim_ == slots_.size() || next_to_claim_ < next_to_take_ + window_;
    });
    if (stopping_ || next_to_claim_ == slots_.size()) return false;
    index = next_to_claim_++;
    return true;
}

deflated_block deflate_pipeline::make_block(const content_reader& content) {
    const content_reader watched = [this, &content](const content_piece& piece) {
        content([this, &piece](const std::uint8_t* data, std::size_t length) {
            // stopping_ is atomic, so each piece checks it without the lock; the throw abandons
            // the content partway through its read.
            if (stopping_) throw pipeline_stopped{};
            piece(data, length);
        });
    };
    return deflate_once(watched, settings_.compression_level, settings_.memory_limit, settings_.make_spill_file);
}

void deflate_pipeline::work() {
    std::size_t index = 0;
    while (claim(index)) {
        deflated_block block;
        try {
            block = make_block(slots_[index].content);
        } catch (const pipeline_stopped&) {
            // The slot stays unfinished and the worker ends.
            return;
        } catch (...) {
            // A fresh block drops anything partly made and keeps only the exception, which the
            // writer rethrows at this block's place.
            block = deflated_block();
            block.failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[index].block = std::move(block);
            // The reader is released as soon as its block is made, not when the block is taken.
            slots_[index].content = nullptr;
            slots_[index].done = true;
        }
        block_ready_.notify_all();
    }
}

deflated_block deflate_pipeline::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (next_to_take_ == slots_.size()) throw builder_error("Every data block was taken already.");
    slot& current = slots_[next_to_take_];
    // Waits for exactly this slot, even when later slots are already done, which keeps stream
    // order.
    block_ready_.wait(lock, [&current] { return current.done; });
    deflated_block block = std::move(current.block);
    ++next_to_take_;
    lock.unlock();
    // Taking a block moves the window on, so waiting workers may claim one more content.
    work_ready_.notify_all();
    return block;
}

}  // namespace zentrel
