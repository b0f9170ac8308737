// Deciphering on a thread of its own: a worker reads the parcel's encrypted data and deciphers
// it into a small ring of buffers while the calling thread hands the plaintext to its consumer
// (the object parser: inflating, writing files, asking questions). On two cores the cipher
// then costs no time of the thread that writes.
//
// The consumer and the observer see exactly what decipher_parcel_data would show them, in the
// same order, all on the calling thread: the same plaintext, advanced() after each chunk with a
// cancel poll behind it, one more poll before the end, then the last plaintext and check_end().
// The worker records what it did as a list of events in the buffer it fills (plaintext bytes,
// a chunk done, the poll before the end, the end, or the failure it met) and the calling thread
// replays them. A failure on the worker's side (a short read, corrupt data) therefore surfaces
// where it would have surfaced without the worker, after everything before it was replayed; a
// failure on the calling side (a cancel, a full disk, the consumer refusing the data) stops the
// worker and waits for it before it goes on.
//
// The buffers hold plaintext: they are wiped when the pipeline is destroyed, errors included.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

#include "core/base/byte_source.h"
#include "core/crypto/decryption_stream.h"
#include "core/crypto/plaintext_sink.h"
#include "core/parcel/parcel_layout.h"
#include "core/parcel/parcel_reader.h"

namespace zentrel {

// What the pipeline needs from the platform and cannot name itself: one more thread, and a
// counting semaphore (starting at zero) for each direction of the ring.
class pipeline_threads {
public:
    enum class signal { slot_free, slot_filled };
    // Runs body(context) on a new thread. False when no thread could be made: the pipeline
    // then deciphers on the calling thread.
    virtual bool start(void (*body)(void*), void* context) = 0;
    // Waits until the thread started last has ended.
    virtual void join() = 0;
    virtual void post(signal which) = 0;
    virtual void wait(signal which) = 0;

protected:
    ~pipeline_threads() = default;
};

class deciphering_pipeline : private plaintext_sink, private read_observer {
public:
    deciphering_pipeline(plaintext_sink& consumer, pipeline_threads& threads);
    ~deciphering_pipeline() override;  // stops the worker if it still runs, wipes the buffers
    deciphering_pipeline(const deciphering_pipeline&) = delete;
    deciphering_pipeline& operator=(const deciphering_pipeline&) = delete;

    // The stream to set the key on (set_parcel_key) before run().
    decryption_stream& stream() { return stream_; }

    // What decipher_parcel_data(file, layout, stream(), observer) does, with the reading and
    // deciphering on the worker. Once per pipeline.
    void run(byte_source& file, const parcel_layout& layout, read_observer* observer);

    // True when no buffer holds plaintext: before run, and after wipe_buffers.
    bool buffers_cleared() const;
    // Wipes the buffers (the destructor does it too).
    void wipe_buffers();

    static constexpr unsigned slot_count = 4;
    static constexpr std::uint32_t slot_capacity = 256 * 1024;

private:
    static constexpr unsigned events_per_slot = 64;

    // What the worker did, in order; the calling thread replays it on the consumer and the
    // observer.
    enum class event_kind : std::uint8_t { reset, plaintext, chunk_done, poll, end, done, failed };
    struct event {
        event_kind kind;
        std::uint32_t count;  // bytes of plaintext, or of the chunk
    };
    struct slot {
        std::uint8_t* data;
        std::uint32_t used;
        unsigned event_count;
        event events[events_per_slot];
    };
    struct worker_stopped {};

    // The stream's sink and the reading loop's observer on the worker: both record events.
    void reset() override;
    void feed(const std::uint8_t* data, std::size_t count) override;
    void check_end() override;
    void advanced(std::uint32_t count) override;
    bool cancel_requested() override;

    static void worker_body(void* context);
    void work();
    void record(event_kind kind, std::uint32_t count);
    void take_free_slot();
    void publish_slot();
    void stop_worker();

    void replay_all(read_observer* observer);
    bool replay(const slot& filled, read_observer* observer);

    plaintext_sink& consumer_;
    pipeline_threads& threads_;
    decryption_stream stream_;
    std::unique_ptr<std::uint8_t[]> memory_;
    slot slots_[slot_count]{};

    // The worker's inputs and state; the calling thread touches them only before the start
    // and after the join, or through a slot handed over by a semaphore.
    byte_source* file_ = nullptr;
    const parcel_layout* layout_ = nullptr;
    unsigned fill_index_ = 0;
    slot* filling_ = nullptr;
    std::exception_ptr failure_;
    bool direct_ = true;  // no worker: the stream feeds the consumer itself

    std::atomic<bool> stopping_{false};
    bool worker_running_ = false;
};

}  // namespace zentrel
