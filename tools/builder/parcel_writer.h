// Writes a whole parcel file:
//
//   stub              the extractor executable (or any bytes; may be empty), copied verbatim
//   header            at H = stub size: flags, cipher_params P0..P4, key_file_id, key_id,
//                     title length N and N UTF-16LE code units
//   comment block     only when a header comment is given (flag bit 31 is then set, and
//                     cleared otherwise): M code units, K bytes, K bytes of a zlib stream
//   encrypted data    the object stream through an encryption_stream
//   trailer           u32 H, then the MD5 of every byte written before the digest
//
// The digest is computed incrementally over everything written, so the output sink needs no
// seeking. The digest's byte count is 32 bits wide: a parcel of 4 GiB or more cannot be
// checked by the extractor, and is refused with builder_error (as is a stub of 4 GiB or more,
// whose size would not fit the header offset).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/byte_source.h"
#include "core/crypto/md5_digest.h"
#include "core/parcel/parcel_layout.h"
#include "core/crypto/decryption_stream.h"  // block_mode
#include "core/crypto/key_source.h"
#include "encryption_stream.h"
#include "object_stream_writer.h"
#include "parcel_builder.h"

namespace zentrel {

// The key of a parcel: what goes into the header and the DES key material. The material is
// wiped by the destructor.
struct parcel_key {
    std::array<std::uint8_t, 16> key_file_id{};
    std::array<std::uint8_t, 16> key_id{};
    std::array<std::uint8_t, 7> material{};
    // Header flags this key needs (FLAG_CASE_INSENSITIVE_PASSWORD for a case-insensitive
    // password); parcel_writer ORs them into the header's flags.
    std::uint32_t required_flags = 0;

    parcel_key() = default;
    parcel_key(const parcel_key& other) = default;
    parcel_key& operator=(const parcel_key& other) = default;
    ~parcel_key();
};

// Password mode: key_id = password_key_id, key_file_id = 16 bytes FF, material = the first 7
// bytes of the MD5 of the password's UTF-16LE code units, lower-cased A..Z first when
// case_insensitive (which also sets FLAG_CASE_INSENSITIVE_PASSWORD), exactly as the extractor
// derives it. The copy of the password used for hashing is wiped.
parcel_key password_key(const std::u16string& password, bool case_insensitive);
// Key file mode from a record already read: key data is the record's 512 bytes (the first 7
// are the material). A key_id equal to one of the reserved values (password, raw key,
// invalid) throws builder_error: the extractor would never look it up in a key file.
parcel_key key_record_key(const std::uint8_t key_file_id[16], const std::uint8_t key_id[16],
                          const std::uint8_t key_data[key_record_data_size]);
// Key file mode: looks the record up in an open key file with find_key_record. A failed check
// throws builder_error with the reason (not a key file, version, other key file, no such key,
// truncated file, reserved key_id).
// key_file_id is taken from the file; key_id names the record.
parcel_key key_file_key(byte_source& key_file, const std::uint8_t key_id[16]);
// Tests: any key_id (raw_key_id, invalid_key_id, anything) with the given 7 bytes of material.
parcel_key raw_parcel_key(const std::uint8_t key_file_id[16], const std::uint8_t key_id[16],
                          const std::uint8_t material[7]);

struct parcel_options {
    // Header flags; bit 31 is managed by the writer (set exactly when header_comment is given),
    // and the key's required_flags are added.
    std::uint32_t flags = 0;
    // P0..P4. P4 is the block mode used to encipher (2 ECB, 3 CBC, 4 CFB, 5 OFB, anything
    // else: not enciphered). P1 is written as given but the data is always enciphered in
    // 8-byte DES blocks, so a P1 other than 8 makes a parcel the extractor refuses (tests).
    std::array<std::uint32_t, 5> cipher_params{{7, 8, 16, 1, BLOCK_MODE_CBC}};
    // Any length up to 65535 code units (the extractor shows at most 79).
    std::u16string title;
    // The header comment, shown before the key is asked for (plain or rich text).
    std::optional<std::u16string> header_comment;
    // Test hook: the M written in the comment block instead of the comment's length.
    std::optional<std::uint32_t> comment_units_override;
    // Level for the header comment and for the object stream writer of build_parcel.
    int compression_level = default_compression_level;
    framing_options framing;

    void set_block_mode(std::uint32_t mode) { cipher_params[4] = mode; }
    // Deterministic output: fixed start offset and fixed filler byte.
    void set_deterministic(std::uint8_t start_offset = 1, std::uint8_t filler = 0) {
        framing.start_offset = start_offset;
        framing.filler = filler;
    }
};

class parcel_writer {
public:
    // Copies the stub, writes the header and the comment block, and sets up the encryption.
    // Throws builder_error, before writing anything, for a title above 65535 units or a
    // header comment above max_comment_units (the extractor refuses it), and for a stub of
    // 4 GiB or more.
    parcel_writer(byte_sink& out, const content_reader& stub, const parcel_key& key, const parcel_options& options);
    ~parcel_writer();
    parcel_writer(const parcel_writer&) = delete;
    parcel_writer& operator=(const parcel_writer&) = delete;

    // Where the object stream goes (give it to an object_stream_writer). Valid until finish().
    byte_sink& plaintext();
    // Ends the encryption, writes the trailer (header offset and digest).
    void finish();

    std::uint32_t header_offset() const { return header_offset_; }
    // Bytes written to the output so far (the whole file after finish()).
    std::uint64_t bytes_written() const;
    // The start offset the encryption uses.
    std::uint8_t start_offset() const;

private:
    class digesting_sink;

    static void check_options(const parcel_options& options);
    void write_header(const parcel_key& key, const parcel_options& options);
    void write_comment_block(const parcel_options& options);

    std::unique_ptr<digesting_sink> output_;
    std::unique_ptr<encryption_stream> encryption_;
    std::uint32_t header_offset_ = 0;
    bool finished_ = false;
};

// Builds a complete parcel in memory: stub, header, the objects that write_objects writes
// (no end tag is added), trailer.
using object_writer_function = std::function<void(object_stream_writer& objects)>;
std::vector<std::uint8_t> build_parcel(const std::vector<std::uint8_t>& stub, const parcel_key& key,
                                       const parcel_options& options, const object_writer_function& write_objects);

}  // namespace zentrel
