/*
 * Runs decipher_parcel_data on a worker thread, and the calling thread replays what it did on the
 * consumer and the observer. The pipeline is itself the stream's sink and the reading loop's
 * observer, so every call the worker makes is recorded as an event in the slot being filled, with
 * plaintext copied into that slot's share of memory_. Slots circulate through two semaphores in a
 * fixed ring order: slot_filled hands a slot to the caller, and slot_free hands it back. When no
 * thread starts, direct_ makes the same sink calls forward straight to the consumer. A worker
 * failure travels as an exception_ptr and is rethrown during replay.
 */
#include "core/parcel/deciphering_pipeline.h"

#include <cstring>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

// A slot is handed over once it can no longer take a whole buffer of the stream: the calling
// thread then gets plaintext in pieces of about slot_capacity, and the semaphores are touched
// a few times per megabyte rather than per chunk.
constexpr std::uint32_t handover_room = stream_chunk_size;

}  // namespace

// The trailing () zero-fills the buffers, so buffers_cleared holds before run.
deciphering_pipeline::deciphering_pipeline(plaintext_sink& consumer, pipeline_threads& threads)
    : consumer_(consumer),
      threads_(threads),
      stream_(*this),
      memory_(new std::uint8_t[std::size_t{slot_count} * slot_capacity]()) {
    // Slot i owns the bytes from i × slot_capacity onward; slot 2, for example, starts at 524288.
    for (unsigned i = 0; i < slot_count; ++i) slots_[i].data = memory_.get() + std::size_t{i} * slot_capacity;
}

deciphering_pipeline::~deciphering_pipeline() {
    // Stops the worker first, because a running worker could still write into the buffers being
    // wiped.
    stop_worker();
    wipe_buffers();
}

void deciphering_pipeline::wipe_buffers() {
    secure_wipe(memory_.get(), std::size_t{slot_count} * slot_capacity);
}

bool deciphering_pipeline::buffers_cleared() const {
    const std::uint8_t* memory = memory_.get();
    for (std::size_t i = 0; i < std::size_t{slot_count} * slot_capacity; ++i) {
        if (memory[i] != 0) return false;
    }
    return true;
}

void deciphering_pipeline::run(byte_source& file, const parcel_layout& layout, read_observer* observer) {
    file_ = &file;
    layout_ = &layout;
    direct_ = false;
    // Four posts let the worker fill every slot before the caller has replayed any.
    for (unsigned i = 0; i < slot_count; ++i) threads_.post(pipeline_threads::signal::slot_free);
    if (!threads_.start(&deciphering_pipeline::worker_body, this)) {
        // direct_ is set before deciphering starts, so the sink methods forward from the first
        // call.
        direct_ = true;
        decipher_parcel_data(file, layout, stream_, observer);
        return;
    }
    worker_running_ = true;
    // Whatever ends the replay, the worker ends before the stream and the buffers go.
    struct worker_stopper {
        deciphering_pipeline& pipeline;
        ~worker_stopper() { pipeline.stop_worker(); }
    } stopper{*this};
    replay_all(observer);
}

void deciphering_pipeline::replay_all(read_observer* observer) {
    // The index follows the same ring order as fill_index_, so slots are replayed in the order
    // they were filled. A slot is posted free only after its events are replayed.
    for (unsigned index = 0;; index = (index + 1) % slot_count) {
        threads_.wait(pipeline_threads::signal::slot_filled);
        const bool done = replay(slots_[index], observer);
        threads_.post(pipeline_threads::signal::slot_free);
        if (done) return;
    }
}

// Replays one slot's events; true once the worker's loop has ended without a failure.
bool deciphering_pipeline::replay(const slot& filled, read_observer* observer) {
    // Plaintext events use the slot's bytes one after another, in the order they were copied.
    std::uint32_t offset = 0;
    for (unsigned i = 0; i < filled.event_count; ++i) {
        const event& next = filled.events[i];
        switch (next.kind) {
        case event_kind::reset:
            consumer_.reset();
            break;
        case event_kind::plaintext:
            consumer_.feed(filled.data + offset, next.count);
            offset += next.count;
            break;
        case event_kind::chunk_done:
            if (observer != nullptr) observer->advanced(next.count);
            break;
        case event_kind::poll:
            // The cancel decision is made here, on the calling thread; the abort that it throws
            // stops the worker through the stopper.
            if (observer != nullptr && observer->cancel_requested()) fail(MSG_OPERATION_ABORTED);
            break;
        case event_kind::end:
            consumer_.check_end();
            break;
        case event_kind::done:
            return true;
        case event_kind::failed:
            // The failed event is the last one the worker records, so everything before it has
            // already been replayed.
            std::rethrow_exception(failure_);
        }
    }
    return false;
}

void deciphering_pipeline::stop_worker() {
    if (!worker_running_) return;
    stopping_.store(true);
    // Wakes the worker if it waits for a slot; it sees stopping_ and ends.
    threads_.post(pipeline_threads::signal::slot_free);
    threads_.join();
    worker_running_ = false;
}

void deciphering_pipeline::worker_body(void* context) {
    static_cast<deciphering_pipeline*>(context)->work();
}

void deciphering_pipeline::work() {
    try {
        take_free_slot();
        // worker_stopped passes through untouched, so a stopped worker publishes nothing. Any
        // other exception becomes a failed event, and its slot is still published so the caller
        // reaches it.
        try {
            decipher_parcel_data(*file_, *layout_, stream_, this);
            record(event_kind::done, 0);
        } catch (const worker_stopped&) {
            throw;
        } catch (...) {
            failure_ = std::current_exception();
            record(event_kind::failed, 0);
        }
        publish_slot();
    } catch (const worker_stopped&) {
        // The calling thread has stopped replaying and waits in stop_worker.
    }
}

void deciphering_pipeline::take_free_slot() {
    threads_.wait(pipeline_threads::signal::slot_free);
    // Checked after the wait, because stop_worker's wake-up post is also counted as a free slot.
    if (stopping_.load()) throw worker_stopped{};
    filling_ = &slots_[fill_index_];
    fill_index_ = (fill_index_ + 1) % slot_count;
    // The old slot contents are overwritten, not wiped.
    filling_->used = 0;
    filling_->event_count = 0;
}

void deciphering_pipeline::publish_slot() {
    filling_ = nullptr;
    threads_.post(pipeline_threads::signal::slot_filled);
}

void deciphering_pipeline::record(event_kind kind, std::uint32_t count) {
    // A full event list forces a new slot even when data room remains.
    if (filling_->event_count == events_per_slot) {
        publish_slot();
        take_free_slot();
    }
    filling_->events[filling_->event_count++] = event{kind, count};
}

void deciphering_pipeline::reset() {
    if (direct_) {
        consumer_.reset();
        return;
    }
    record(event_kind::reset, 0);
}

void deciphering_pipeline::feed(const std::uint8_t* data, std::size_t count) {
    if (direct_) {
        consumer_.feed(data, count);
        return;
    }
    while (count != 0) {
        // For example, 300000 bytes into an empty slot: 262144 fill it, then the loop publishes
        // and puts 37856 into the next slot.
        if (filling_->used == slot_capacity || filling_->event_count == events_per_slot) {
            publish_slot();
            take_free_slot();
        }
        const std::uint32_t room = slot_capacity - filling_->used;
        const std::uint32_t piece = count < room ? static_cast<std::uint32_t>(count) : room;
        std::memcpy(filling_->data + filling_->used, data, piece);
        filling_->used += piece;
        filling_->events[filling_->event_count++] = event{event_kind::plaintext, piece};
        data += piece;
        count -= piece;
    }
}

void deciphering_pipeline::check_end() {
    if (direct_) {
        consumer_.check_end();
        return;
    }
    record(event_kind::end, 0);
}

void deciphering_pipeline::advanced(std::uint32_t count) {
    record(event_kind::chunk_done, count);
    // The test comes after the chunk_done event, so the observer's advanced() is replayed right
    // after that chunk's plaintext, in the same slot.
    if (slot_capacity - filling_->used < handover_room) {
        publish_slot();
        take_free_slot();
    }
}

bool deciphering_pipeline::cancel_requested() {
    record(event_kind::poll, 0);
    if (stopping_.load()) throw worker_stopped{};
    // Always false here: the real cancel answer comes when the poll is replayed, and only a stop
    // request ends the worker at this point.
    return false;
}

}  // namespace zentrel
