// The decryption stream: takes the parcel's encrypted data in chunks of any size, deciphers
// it with DES in the header's block mode, strips the leading filler and the trailing padding,
// and hands the plaintext to a plaintext_sink.
//
// Plaintext framing, as the packer writes it before enciphering:
//   byte 0 is the start offset s (0..33): plaintext bytes 0..s-1 are discarded (with s = 0
//   nothing is, and the offset byte is the first byte of object data);
//   the last byte is the padding count p (0..B): the last p bytes are discarded;
//   the total length is a multiple of the block length B.
//
// Block modes (the header's P4); reg is the feedback register, which starts as the DES
// encipherment of the first 8 bytes of the key id and runs on across buffers:
//   2 ECB  out = D(block)
//   3 CBC  out = D(block) ^ reg, reg = block
//   4 CFB  out = block ^ reg,    reg = E(block)
//   5 OFB  out = block ^ reg,    reg = E(reg)
//   any other value passes the bytes through unchanged.
//
// ECB, CBC and CFB decipher many blocks at once with the bitsliced DES where the processor
// runs it (des_bitsliced.h): CBC deciphers a batch and then XORs each block with the
// ciphertext before it; CFB enciphers the ciphertexts of a batch together. OFB, whose
// register depends on the block before, and batches of a few blocks use the table cipher.
// Both give the same bytes.
//
// Bytes are staged in a 16384-byte buffer that is deciphered only once more data arrive, so
// the last buffer of the stream always reaches finish() undeciphered and its padding can be
// checked there. Every check fails with MSG_CORRUPTED_DATA (a fatal_failure).
#pragma once

#include <cstdint>

#include "core/crypto/des_bitsliced.h"
#include "core/crypto/des_cipher.h"
#include "core/crypto/plaintext_sink.h"

namespace zentrel {

constexpr std::uint32_t stream_chunk_size = 16384;
constexpr std::uint32_t max_start_offset = 33;

enum block_mode : std::uint32_t {
    BLOCK_MODE_ECB = 2,
    BLOCK_MODE_CBC = 3,
    BLOCK_MODE_CFB = 4,
    BLOCK_MODE_OFB = 5,
};

// Which DES the stream runs: the fastest the processor supports, or the table cipher alone
// (for comparisons in tests and benchmarks).
enum class des_path { fastest, table };

// Whether a stream asked for `requested` runs the bitsliced DES on a processor that does
// (`sliced_supported`) or does not support it.
bool runs_sliced_des(des_path requested, bool sliced_supported);

class decryption_stream {
public:
    explicit decryption_stream(plaintext_sink& sink, des_path path = des_path::fastest);
    ~decryption_stream();  // wipes the key, the register and the staging buffer
    decryption_stream(const decryption_stream&) = delete;
    decryption_stream& operator=(const decryption_stream&) = delete;

    // Sets the DES key from 7 bytes of key material (see des_set_key).
    void set_key(const std::uint8_t* material);
    // With the key set: forms the feedback register (key_id with its first 8 bytes
    // enciphered, zero beyond 16 bytes) and resets the sink. The block length is checked
    // again here (check_block_length); mode is P4, where values other than 2..5 pass the
    // bytes through unchanged.
    void begin(const std::uint8_t key_id[16], std::uint32_t block_length, std::uint32_t mode);
    void push(const std::uint8_t* data, std::uint32_t length);
    // Deciphers and checks the last buffer, feeds it, clears key and register, and asks the
    // sink to check that the data ended between records.
    void finish();

    // True when the key schedules and the register are all zero (before set_key, after
    // finish).
    bool secrets_cleared() const;
    // True when the stream deciphers batches with the bitsliced DES.
    bool sliced() const { return sliced_; }

private:
    void decrypt_blocks(std::uint8_t* buffer, std::uint32_t count);
    void decrypt_ecb(std::uint8_t* blocks, std::uint32_t count);
    void decrypt_cbc(std::uint8_t* blocks, std::uint32_t count, std::uint8_t* deciphered);
    void decrypt_cfb(std::uint8_t* blocks, std::uint32_t count, std::uint8_t* enciphered);
    void decrypt_ofb(std::uint8_t* blocks, std::uint32_t count);
    void decipher_des(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out, std::uint32_t out_stride);
    void encipher_des(const std::uint8_t* blocks, std::uint32_t count, std::uint8_t* out);
    std::uint32_t sliced_blocks(std::uint32_t count) const;
    void clear_keys();
    void feed_full_buffer();

    plaintext_sink& sink_;
    const bool sliced_;
    des_schedule schedule_{};
    des_sliced_schedule sliced_schedule_{};
    std::uint8_t feedback_[128]{};
    std::uint8_t staging_[stream_chunk_size]{};
    std::uint32_t fill_ = 0;
    std::uint32_t block_length_ = 8;
    std::uint32_t mode_ = BLOCK_MODE_ECB;
    bool first_block_ = true;
};

// Refuses (MSG_INVALID_DATA_FILE) a cipher block length the stream cannot work with: not a
// power of two, below DES's 8 bytes, above the 128-byte register, or not dividing 16384.
// With a wider block, DES works on its first 8 bytes and the register XOR on all of it.
// read_parcel_layout calls it, and a reader of the header must call it before a key is
// asked for.
void check_block_length(std::uint32_t block_length);

}  // namespace zentrel
