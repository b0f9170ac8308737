// Holds bytes written once and read back once: the first memory_limit bytes in memory, the
// rest in a spill file that is made only when the memory is full. So a block of any size
// waits for its turn with a bounded amount of memory.
//
// The spill file comes from a spill_file_maker that the caller gives: on the host, a
// temporary file that is gone when the spill_file is destroyed (tools/cli); in tests,
// anything that keeps bytes. Its failures are thrown as they come (builder_error).
// The memory part is wiped when the buffer is destroyed: it holds parcel plaintext.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "parcel_builder.h"

namespace zentrel {

// Where a spill_buffer puts what does not fit its memory. The destructor removes the file.
class spill_file {
public:
    virtual ~spill_file() = default;
    // Appends; any amount per call.
    virtual void write(const std::uint8_t* data, std::size_t length) = 0;
    // Hands every byte written back, from the first, in pieces.
    virtual void read_back(const content_piece& piece) const = 0;
};

// Makes a new, empty spill file; may be called from any thread.
using spill_file_maker = std::function<std::unique_ptr<spill_file>()>;

class spill_buffer : public byte_sink {
public:
    spill_buffer(std::size_t memory_limit, spill_file_maker make_file);
    ~spill_buffer() override;  // wipes the memory part, removes the spill file
    spill_buffer(const spill_buffer&) = delete;
    spill_buffer& operator=(const spill_buffer&) = delete;

    void write(const std::uint8_t* data, std::size_t length) override;
    // Hands everything written back in order: the memory part, then the spill file.
    void read_back(const content_piece& piece) const;

    std::uint64_t size() const { return size_; }
    bool spilled() const { return file_ != nullptr; }

private:
    std::size_t keep_in_memory(const std::uint8_t* data, std::size_t length);

    std::size_t memory_limit_;
    spill_file_maker make_file_;
    // The memory part: full chunks, the last one filled up to in_memory_ % chunk size.
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    std::size_t in_memory_ = 0;
    std::unique_ptr<spill_file> file_;
    std::uint64_t size_ = 0;
};

}  // namespace zentrel
