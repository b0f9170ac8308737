#include "core/crypto/decryption_stream.h"

#include <cstring>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

constexpr std::uint32_t des_block_size = 8;
constexpr std::uint32_t max_block_length = 128;  // the size of the feedback register

bool all_zero(const void* memory, std::size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(memory);
    for (std::size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) return false;
    }
    return true;
}

void xor_into(std::uint8_t* target, const std::uint8_t* mask, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i) target[i] ^= mask[i];
}

}  // namespace

void check_block_length(std::uint32_t block_length) {
    const bool power_of_two = block_length != 0 && (block_length & (block_length - 1)) == 0;
    if (!power_of_two || block_length < des_block_size || block_length > max_block_length ||
        stream_chunk_size % block_length != 0) {
        fail(MSG_INVALID_DATA_FILE);
    }
}

decryption_stream::decryption_stream(plaintext_sink& sink) : sink_(sink) {}

decryption_stream::~decryption_stream() {
    des_clear_key(schedule_);
    secure_wipe(feedback_, sizeof feedback_);
    secure_wipe(staging_, sizeof staging_);
}

void decryption_stream::set_key(const std::uint8_t* material) {
    des_set_key(schedule_, material);
}

void decryption_stream::begin(const std::uint8_t key_id[16], std::uint32_t block_length, std::uint32_t mode) {
    check_block_length(block_length);
    block_length_ = block_length;
    mode_ = mode;
    fill_ = 0;
    first_block_ = true;

    // The register starts as the key id with its first 8 bytes enciphered; the rest is zero.
    secure_wipe(feedback_, sizeof feedback_);
    std::memcpy(feedback_, key_id, 16);
    des_encrypt_block(schedule_, feedback_, feedback_);

    sink_.reset();
}

// Deciphers count blocks of block_length_ bytes in place. DES works on the first 8 bytes of
// a block; the XOR with the register runs over the whole block.
void decryption_stream::decrypt_blocks(std::uint8_t* buffer, std::uint32_t count) {
    std::uint8_t saved[max_block_length];
    const std::uint32_t length = block_length_;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* block = buffer + std::size_t{i} * length;
        switch (mode_) {
        case BLOCK_MODE_ECB:
            des_decrypt_block(schedule_, block, block);
            break;
        case BLOCK_MODE_CBC:
            std::memcpy(saved, block, length);
            des_decrypt_block(schedule_, block, block);
            xor_into(block, feedback_, length);
            std::memcpy(feedback_, saved, length);
            break;
        case BLOCK_MODE_CFB:
            std::memcpy(saved, block, length);
            xor_into(block, feedback_, length);
            std::memcpy(feedback_, saved, length);
            des_encrypt_block(schedule_, feedback_, feedback_);
            break;
        case BLOCK_MODE_OFB:
            xor_into(block, feedback_, length);
            des_encrypt_block(schedule_, feedback_, feedback_);
            break;
        default:
            break;  // any other mode leaves the bytes as they are
        }
    }
    secure_wipe(saved, sizeof saved);
}

// Deciphers the full staging buffer and feeds it, dropping the start filler from the first.
void decryption_stream::feed_full_buffer() {
    decrypt_blocks(staging_, stream_chunk_size / block_length_);
    std::uint32_t start = 0;
    if (first_block_) {
        start = staging_[0];
        if (start > max_start_offset) fail(MSG_CORRUPTED_DATA);
        first_block_ = false;
    }
    sink_.feed(staging_ + start, stream_chunk_size - start);
}

void decryption_stream::push(const std::uint8_t* data, std::uint32_t length) {
    std::uint32_t room = stream_chunk_size - fill_;
    if (length <= room) {
        // A buffer that has just become full waits for more data: the last buffer of the
        // stream must reach finish() undeciphered.
        if (length > 0) std::memcpy(staging_ + fill_, data, length);
        fill_ += length;
        return;
    }
    do {
        std::memcpy(staging_ + fill_, data, room);
        fill_ = stream_chunk_size;
        feed_full_buffer();
        length -= room;
        data += room;
        fill_ = 0;
        room = stream_chunk_size;
    } while (length > stream_chunk_size);
    std::memcpy(staging_, data, length);
    fill_ = length;
}

void decryption_stream::finish() {
    if ((fill_ & (block_length_ - 1)) != 0) fail(MSG_CORRUPTED_DATA);
    if (fill_ > 0) {
        decrypt_blocks(staging_, fill_ / block_length_);
        std::uint32_t start = 0;
        if (first_block_) {
            // The whole stream fitted into one buffer: it also carries the start offset.
            start = staging_[0];
            if (start > max_start_offset || start >= fill_) fail(MSG_CORRUPTED_DATA);
        }
        const std::uint32_t padding = staging_[fill_ - 1];
        if (padding > block_length_) fail(MSG_CORRUPTED_DATA);
        if (padding > fill_ - start) fail(MSG_CORRUPTED_DATA);
        fill_ -= padding;
        if (fill_ > start) sink_.feed(staging_ + start, fill_ - start);
        first_block_ = false;
        fill_ = 0;
    }
    des_clear_key(schedule_);
    secure_wipe(feedback_, sizeof feedback_);
    sink_.check_end();
}

bool decryption_stream::secrets_cleared() const {
    return all_zero(&schedule_, sizeof schedule_) && all_zero(feedback_, sizeof feedback_);
}

}  // namespace zentrel
