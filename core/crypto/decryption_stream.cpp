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

// A batch of fewer blocks goes through the table cipher: a sliced batch costs as much for one
// block as for des_sliced_batch.
constexpr std::uint32_t sliced_minimum = 16;

// Eight bytes as one word, for XOR; the byte order does not matter there.
inline std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline void store_word(std::uint8_t* p, std::uint64_t word) {
    std::memcpy(p, &word, sizeof word);
}

// target ^= mask over length bytes, a multiple of 8.
void xor_into(std::uint8_t* target, const std::uint8_t* mask, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; i += 8) store_word(target + i, load_word(target + i) ^ load_word(mask + i));
}

}  // namespace

void check_block_length(std::uint32_t block_length) {
    const bool power_of_two = block_length != 0 && (block_length & (block_length - 1)) == 0;
    if (!power_of_two || block_length < des_block_size || block_length > max_block_length ||
        stream_chunk_size % block_length != 0) {
        fail(MSG_INVALID_DATA_FILE);
    }
}

bool runs_sliced_des(des_path requested, bool sliced_supported) {
    return requested == des_path::fastest && sliced_supported;
}

decryption_stream::decryption_stream(plaintext_sink& sink, des_path path)
    : sink_(sink), sliced_(runs_sliced_des(path, des_sliced_supported())) {}

decryption_stream::~decryption_stream() {
    clear_keys();
    secure_wipe(staging_, sizeof staging_);
}

void decryption_stream::clear_keys() {
    des_clear_key(schedule_);
    des_sliced_clear_key(sliced_schedule_);
    secure_wipe(feedback_, sizeof feedback_);
}

void decryption_stream::set_key(const std::uint8_t* material) {
    des_set_key(schedule_, material);
    if (sliced_) des_sliced_set_key(sliced_schedule_, schedule_);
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

// How many of count blocks go through the sliced DES: every full batch, and a last one of
// sliced_minimum blocks or more; none when the stream runs the table cipher alone.
std::uint32_t decryption_stream::sliced_blocks(std::uint32_t count) const {
    if (!sliced_) return 0;
    const std::uint32_t tail = count % des_sliced_batch;
    return tail >= sliced_minimum ? count : count - tail;
}

// out + i * out_stride receives D of the first 8 bytes of block i, for count blocks of
// block_length_ bytes.
void decryption_stream::decipher_des(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out,
                                     std::uint32_t out_stride) {
    const std::uint32_t length = block_length_;
    const std::uint32_t sliced_count = sliced_blocks(count);
    if (sliced_count > 0) des_sliced_decrypt(sliced_schedule_, blocks, length, out, out_stride, sliced_count);
    for (std::uint32_t i = sliced_count; i < count; ++i) {
        des_decrypt_block(schedule_, blocks + std::size_t{i} * length, out + std::size_t{i} * out_stride);
    }
}

// out + 8 * i receives E of the first 8 bytes of block i, as decipher_des.
void decryption_stream::encipher_des(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out) {
    const std::uint32_t length = block_length_;
    const std::uint32_t sliced_count = sliced_blocks(count);
    if (sliced_count > 0) des_sliced_encrypt(sliced_schedule_, blocks, length, out, des_block_size, sliced_count);
    for (std::uint32_t i = sliced_count; i < count; ++i) {
        des_encrypt_block(schedule_, blocks + std::size_t{i} * length, out + std::size_t{i} * des_block_size);
    }
}

// Deciphers count blocks of block_length_ bytes in place. DES works on the first 8 bytes of
// a block; the XOR with the register runs over the whole block. The DES results of a batch
// pass through a scratch buffer, wiped here.
void decryption_stream::decrypt_blocks(std::uint8_t* buffer, std::uint32_t count) {
    std::uint8_t scratch[des_sliced_batch * des_block_size];
    switch (mode_) {
    case BLOCK_MODE_ECB:
        decrypt_ecb(buffer, count);
        break;
    case BLOCK_MODE_CBC:
        decrypt_cbc(buffer, count, scratch);
        break;
    case BLOCK_MODE_CFB:
        decrypt_cfb(buffer, count, scratch);
        break;
    case BLOCK_MODE_OFB:
        decrypt_ofb(buffer, count);
        break;
    default:
        break;  // any other mode leaves the bytes as they are
    }
    secure_wipe(scratch, sizeof scratch);
}

// out = D(block).
void decryption_stream::decrypt_ecb(std::uint8_t* blocks, std::uint32_t count) {
    decipher_des(blocks, count, blocks, block_length_);
}

// out = D(block) ^ reg, reg = block. A batch is deciphered into `deciphered` first; then,
// from its last block back, each block is replaced while the ciphertext before it is still
// in place.
void decryption_stream::decrypt_cbc(std::uint8_t* blocks, std::uint32_t count, std::uint8_t* deciphered) {
    const std::uint32_t length = block_length_;
    std::uint8_t last[max_block_length];
    while (count > 0) {
        const std::uint32_t n = count < des_sliced_batch ? count : static_cast<std::uint32_t>(des_sliced_batch);
        decipher_des(blocks, n, deciphered, des_block_size);
        std::memcpy(last, blocks + std::size_t{n - 1} * length, length);
        if (length == des_block_size) {
            // The usual block length: one word per block, no call.
            for (std::uint32_t i = n; i-- > 1;) {
                std::uint8_t* block = blocks + std::size_t{i} * des_block_size;
                store_word(block, load_word(deciphered + std::size_t{i} * des_block_size) ^ load_word(block - des_block_size));
            }
            store_word(blocks, load_word(deciphered) ^ load_word(feedback_));
        } else {
            for (std::uint32_t i = n; i-- > 0;) {
                std::uint8_t* block = blocks + std::size_t{i} * length;
                const std::uint8_t* previous = i > 0 ? block - length : feedback_;
                store_word(block, load_word(deciphered + std::size_t{i} * des_block_size) ^ load_word(previous));
                xor_into(block + des_block_size, previous + des_block_size, length - des_block_size);
            }
        }
        std::memcpy(feedback_, last, length);
        blocks += std::size_t{n} * length;
        count -= n;
    }
    secure_wipe(last, sizeof last);
}

// out = block ^ reg, reg = E(block) (bytes 8.. of reg: those of the block). The ciphertexts of
// a batch are enciphered into `enciphered` first; then, from its last block back, each block
// is XORed with the register its predecessor gives.
void decryption_stream::decrypt_cfb(std::uint8_t* blocks, std::uint32_t count, std::uint8_t* enciphered) {
    const std::uint32_t length = block_length_;
    std::uint8_t last[max_block_length];
    while (count > 0) {
        const std::uint32_t n = count < des_sliced_batch ? count : static_cast<std::uint32_t>(des_sliced_batch);
        encipher_des(blocks, n, enciphered);
        std::memcpy(last, blocks + std::size_t{n - 1} * length, length);
        if (length == des_block_size) {
            // The usual block length: one word per block, no call.
            for (std::uint32_t i = n; i-- > 1;) {
                std::uint8_t* block = blocks + std::size_t{i} * des_block_size;
                store_word(block, load_word(block) ^ load_word(enciphered + std::size_t{i - 1} * des_block_size));
            }
        } else {
            for (std::uint32_t i = n; i-- > 1;) {
                std::uint8_t* block = blocks + std::size_t{i} * length;
                xor_into(block, enciphered + std::size_t{i - 1} * des_block_size, des_block_size);
                xor_into(block + des_block_size, block - length + des_block_size, length - des_block_size);
            }
        }
        xor_into(blocks, feedback_, length);
        std::memcpy(feedback_, last, length);
        std::memcpy(feedback_, enciphered + std::size_t{n - 1} * des_block_size, des_block_size);
        blocks += std::size_t{n} * length;
        count -= n;
    }
    secure_wipe(last, sizeof last);
}

// out = block ^ reg, reg = E(reg): each register depends on the one before, block by block.
// Bytes 8.. of the register never change.
void decryption_stream::decrypt_ofb(std::uint8_t* blocks, std::uint32_t count) {
    const std::uint32_t length = block_length_;
    if (length > des_block_size) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* block = blocks + std::size_t{i} * length;
            xor_into(block + des_block_size, feedback_ + des_block_size, length - des_block_size);
        }
    }
    des_ofb_xor(schedule_, feedback_, blocks, length, count);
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
    clear_keys();
    sink_.check_end();
}

bool decryption_stream::secrets_cleared() const {
    return all_zero(&schedule_, sizeof schedule_) && all_zero(&sliced_schedule_, sizeof sliced_schedule_) &&
           all_zero(feedback_, sizeof feedback_);
}

}  // namespace zentrel
