/*
 * Splits a write-once stream between fixed 64 KiB chunks and a spill file. write() fills chunks
 * until memory_limit_ bytes are held, then creates the file through make_file_ and sends the rest
 * there. read_back() replays the chunks in order, followed by the file.
 */
#include "spill_buffer.h"

#include <algorithm>
#include <cstring>

#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

constexpr std::size_t chunk_size = 65536;

}  // namespace

spill_buffer::spill_buffer(std::size_t memory_limit, spill_file_maker make_file)
    : memory_limit_(memory_limit), make_file_(std::move(make_file)) {}

spill_buffer::~spill_buffer() {
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        // Every chunk but the last is full; with in_memory_ = 70000, chunk 0 holds 65536 bytes and
        // chunk 1 the remaining 4464.
        const std::size_t used = std::min(chunk_size, in_memory_ - i * chunk_size);
        secure_wipe(chunks_[i].get(), used);
    }
}

// Copies what still fits under the memory limit; returns how much that was.
std::size_t spill_buffer::keep_in_memory(const std::uint8_t* data, std::size_t length) {
    std::size_t kept = 0;
    while (kept < length && in_memory_ < memory_limit_) {
        const std::size_t offset = in_memory_ % chunk_size;
        if (offset == 0) chunks_.emplace_back(new std::uint8_t[chunk_size]);
        const std::size_t room = std::min(chunk_size - offset, memory_limit_ - in_memory_);
        const std::size_t part = std::min(room, length - kept);
        std::memcpy(chunks_.back().get() + offset, data + kept, part);
        in_memory_ += part;
        kept += part;
    }
    return kept;
}

void spill_buffer::write(const std::uint8_t* data, std::size_t length) {
    // Once a file exists nothing more goes to memory, even if room is left, so the read-back order
    // stays the write order.
    const std::size_t kept = file_ ? 0 : keep_in_memory(data, length);
    if (kept < length) {
        if (!file_) file_ = make_file_ ? make_file_() : nullptr;
        if (!file_) throw builder_error("There is no place for a temporary file.");
        file_->write(data + kept, length - kept);
    }
    size_ += length;
}

void spill_buffer::read_back(const content_piece& piece) const {
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const std::size_t used = std::min(chunk_size, in_memory_ - i * chunk_size);
        piece(chunks_[i].get(), used);
    }
    if (file_) file_->read_back(piece);
}

}  // namespace zentrel
