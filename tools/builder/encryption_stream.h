// The encryption stream: the inverse of the extractor's decryption stream. It frames the
// object stream and enciphers it with single DES in the header's block mode.
//
// Plaintext framing (block length B = 8):
//   [s][s-1 filler bytes][object data][p-1 filler bytes][p]
// byte 0 is the start offset s, so the object data begin at offset s; the last byte is the
// padding count p (1..8), chosen so that the total length is a multiple of 8. s is drawn at
// random from 1..33 and the filler is random unless framing_options fixes them (fixed s and
// fixed filler give deterministic output).
//
// s = 0 is allowed only when asked for: then nothing is discarded in front, and the first
// object byte is itself read back as the start offset, so it must be 0 (a stream beginning
// with TAG_END or TAG_SHORTCUT, whose first byte is 00). The stream throws builder_error when
// the first object byte is not 0, or when there is no object data at all.
//
// Block modes, mirroring the decryption table; reg starts as E(key_id[0..7]) and runs on
// across the whole stream (C = ciphertext block, P = plaintext block):
//   2 ECB  C = E(P)
//   3 CBC  C = E(P ^ reg), reg = C
//   4 CFB  C = P ^ reg,    reg = E(C)
//   5 OFB  C = P ^ reg,    reg = E(reg)
//   any other mode writes the plaintext unchanged.
// The key is set from 7 bytes of material through des_set_key. The key schedule, the register
// and the staged plaintext are wiped by finish() and by the destructor.
//
// Test hooks: a forced padding count (any 0..255) and raw framing (the bytes written are the
// whole plaintext: no start offset, no padding; a trailing part shorter than a block is
// appended unenciphered), so tests can build streams the extractor must refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/crypto/des_cipher.h"
#include "parcel_builder.h"

namespace zentrel {

constexpr std::uint32_t cipher_block_size = 8;

struct framing_options {
    // Fixed start offset. 1..33 is valid; 0 see above; 34..255 make a stream the extractor
    // refuses (tests only). Unset: random 1..33.
    std::optional<std::uint8_t> start_offset;
    // Fixed value of every filler byte (deterministic output). Unset: random bytes.
    std::optional<std::uint8_t> filler;
    // Test hook: exactly p bytes are appended after the object data (p - 1 filler bytes and
    // the byte p; nothing for p = 0, so the last object byte is read as the count). The total
    // must still come out a multiple of 8, else finish() throws builder_error.
    std::optional<std::uint8_t> padding;
    // Test hook: no framing at all (start_offset and padding are then ignored).
    bool raw = false;
};

class encryption_stream : public byte_sink {
public:
    // material: at least 7 bytes of key material; key_id: the header's 16-byte key id.
    encryption_stream(byte_sink& out, const std::uint8_t* material, const std::uint8_t key_id[16], std::uint32_t mode,
                      const framing_options& framing = {});
    ~encryption_stream() override;  // wipes key schedule, register and staging buffer
    encryption_stream(const encryption_stream&) = delete;
    encryption_stream& operator=(const encryption_stream&) = delete;

    // Object data (plaintext), any amount per call.
    void write(const std::uint8_t* data, std::size_t length) override;
    // Appends the padding, enciphers and writes what is left, then wipes the secrets.
    // Nothing may be written afterwards.
    void finish();

    // Ciphertext bytes handed to the sink so far.
    std::uint64_t ciphertext_length() const { return ciphertext_length_; }
    // The start offset in use (drawn or fixed); 0 with raw framing.
    std::uint8_t start_offset() const { return start_offset_; }
    // True when the key schedule and the register are all zero (after finish()).
    bool secrets_cleared() const;

private:
    void begin_framing();
    void stage(const std::uint8_t* data, std::size_t length);
    void encrypt_and_flush(std::size_t length);
    void encrypt_block(std::uint8_t* block);
    std::uint8_t filler_byte();
    void wipe();

    byte_sink& out_;
    des_schedule schedule_{};
    std::uint8_t register_[cipher_block_size]{};
    std::uint32_t mode_;
    framing_options framing_;
    std::uint8_t start_offset_ = 0;
    std::uint8_t staging_[16384]{};
    std::size_t fill_ = 0;
    bool first_write_ = true;
    bool finished_ = false;
    std::uint64_t plaintext_length_ = 0;
    std::uint64_t ciphertext_length_ = 0;
};

}  // namespace zentrel
