#include "encryption_stream.h"

#include <cstring>
#include <random>

#include "core/crypto/decryption_stream.h"
#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

std::uint8_t random_byte() {
    static std::random_device device;
    return static_cast<std::uint8_t>(device() & 0xFF);
}

// Draws uniformly from 1..max_start_offset inclusive, so 0 is never drawn.
std::uint8_t random_start_offset() {
    static std::random_device device;
    std::uniform_int_distribution<unsigned> distribution(1, max_start_offset);
    return static_cast<std::uint8_t>(distribution(device));
}

bool is_block_mode(std::uint32_t mode) {
    return mode == BLOCK_MODE_ECB || mode == BLOCK_MODE_CBC || mode == BLOCK_MODE_CFB || mode == BLOCK_MODE_OFB;
}

void xor_block(std::uint8_t* block, const std::uint8_t* with) {
    for (std::uint32_t i = 0; i < cipher_block_size; ++i) block[i] ^= with[i];
}

}  // namespace

encryption_stream::encryption_stream(byte_sink& out, const std::uint8_t* material, const std::uint8_t key_id[16],
                                     std::uint32_t mode, const framing_options& framing)
    : out_(out), mode_(mode), framing_(framing) {
    // For any other mode the schedule and register stay all zero and encrypt_block leaves data
    // unchanged.
    if (is_block_mode(mode_)) {
        // des_set_key may spread the key in place in its input, so it gets a copy.
        std::uint8_t copy[cipher_block_size] = {};
        // Only 7 bytes of material are taken; the eighth byte of the copy stays zero.
        std::memcpy(copy, material, 7);
        des_set_key(schedule_, copy);
        secure_wipe(copy, sizeof copy);
        std::memcpy(register_, key_id, cipher_block_size);
        // The register starts as the first 8 bytes of key_id enciphered in place.
        des_encrypt_block(schedule_, register_, register_);
    }
    begin_framing();
}

encryption_stream::~encryption_stream() {
    wipe();
}

void encryption_stream::wipe() {
    des_clear_key(schedule_);
    secure_wipe(register_, sizeof register_);
    secure_wipe(staging_, sizeof staging_);
}

// Checks the schedule and register only; the staging buffer is not inspected.
bool encryption_stream::secrets_cleared() const {
    const auto* schedule_bytes = reinterpret_cast<const std::uint8_t*>(&schedule_);
    for (std::size_t i = 0; i < sizeof schedule_; ++i)
        if (schedule_bytes[i] != 0) return false;
    for (std::uint8_t byte : register_)
        if (byte != 0) return false;
    return true;
}

std::uint8_t encryption_stream::filler_byte() {
    return framing_.filler ? *framing_.filler : random_byte();
}

// Stages the start offset byte and the s - 1 filler bytes in front of the object data.
void encryption_stream::begin_framing() {
    if (framing_.raw) return;
    start_offset_ = framing_.start_offset ? *framing_.start_offset : random_start_offset();
    // With s = 0, nothing is staged here and the check moves to the first write().
    if (start_offset_ == 0) return;  // the first object byte stands in for the offset
    const std::uint8_t offset = start_offset_;
    stage(&offset, 1);
    // Example: s = 3 stages [3][f][f], so the object data begin at offset 3.
    for (std::uint32_t i = 1; i < start_offset_; ++i) {
        const std::uint8_t filler = filler_byte();
        stage(&filler, 1);
    }
}

void encryption_stream::write(const std::uint8_t* data, std::size_t length) {
    if (finished_) throw builder_error("Data written to a finished encryption stream.");
    if (length == 0) return;
    // Only the first non-empty write is checked, because empty writes return before first_write_
    // is cleared.
    if (first_write_ && !framing_.raw && start_offset_ == 0 && data[0] != 0)
        throw builder_error("With start offset 0 the object data must begin with a zero byte.");
    first_write_ = false;
    plaintext_length_ += length;
    stage(data, length);
}

// Appends to the staging buffer; each full buffer is enciphered and written at once.
void encryption_stream::stage(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        std::size_t room = sizeof staging_ - fill_;
        std::size_t part = length < room ? length : room;
        std::memcpy(staging_ + fill_, data, part);
        fill_ += part;
        data += part;
        length -= part;
        // The staging size is a multiple of 8, so a full buffer always flushes as whole blocks.
        if (fill_ == sizeof staging_) encrypt_and_flush(fill_);
    }
}

void encryption_stream::encrypt_block(std::uint8_t* block) {
    switch (mode_) {
    case BLOCK_MODE_ECB:
        des_encrypt_block(schedule_, block, block);
        break;
    case BLOCK_MODE_CBC:
        xor_block(block, register_);
        des_encrypt_block(schedule_, block, block);
        std::memcpy(register_, block, cipher_block_size);
        break;
    case BLOCK_MODE_CFB:
        xor_block(block, register_);
        // Here the block already holds C, and E(C) goes into the register for the next block.
        des_encrypt_block(schedule_, block, register_);
        break;
    case BLOCK_MODE_OFB:
        // The XOR comes before the register advances, so the first block uses E(key_id) itself.
        xor_block(block, register_);
        des_encrypt_block(schedule_, register_, register_);
        break;
    default:
        break;  // not enciphered
    }
}

// Enciphers the first length bytes of the staging buffer (a multiple of the block size, but
// for a raw stream's tail), writes them and moves any rest to the front.
void encryption_stream::encrypt_and_flush(std::size_t length) {
    // Only whole blocks are enciphered. Example: length 13 enciphers 8 bytes and writes the last 5
    // unchanged (a raw stream's tail).
    const std::size_t whole = length - length % cipher_block_size;
    for (std::size_t offset = 0; offset < whole; offset += cipher_block_size) encrypt_block(staging_ + offset);
    out_.write(staging_, length);
    ciphertext_length_ += length;
    // The written bytes are wiped, so no plaintext tail lingers in the buffer.
    secure_wipe(staging_, length);
    fill_ -= length;
    if (fill_ > 0) std::memmove(staging_, staging_ + length, fill_);
}

void encryption_stream::finish() {
    if (finished_) return;
    if (!framing_.raw) {
        // The secrets are wiped before the throw, because finished_ stays false and no padding is
        // staged.
        if (start_offset_ == 0 && plaintext_length_ == 0) {
            wipe();
            throw builder_error("With start offset 0 there must be object data.");
        }
        const std::uint64_t framed = start_offset_ + plaintext_length_;
        std::uint32_t padding;
        if (framing_.padding) {
            padding = *framing_.padding;
            if ((framed + padding) % cipher_block_size != 0) {
                wipe();
                throw builder_error("The forced padding does not end the stream on a block boundary.");
            }
        } else {
            // Example: s = 5 with 10 data bytes gives framed 15 and padding 1; framed 16 gives a
            // full block of padding, 8.
            padding = cipher_block_size - static_cast<std::uint32_t>(framed % cipher_block_size);  // 1..8
        }
        // 256 bytes hold any forced padding count up to 255.
        std::uint8_t tail[256];
        // p - 1 filler bytes, then the count p; a forced padding of 0 stages nothing.
        for (std::uint32_t i = 0; i + 1 < padding; ++i) tail[i] = filler_byte();
        if (padding > 0) tail[padding - 1] = static_cast<std::uint8_t>(padding);
        stage(tail, padding);
    }
    if (fill_ > 0) encrypt_and_flush(fill_);
    // Later finish() calls return at once and later write() calls throw.
    finished_ = true;
    wipe();
}

}  // namespace zentrel
