/*
 * Writes a parcel in one forward pass through a digesting_sink that wraps the caller's sink. The
 * stub, header, optional comment block, encrypted object stream and trailer all pass through it in
 * that order, so the MD5 and the byte count cover every byte before the digest. The constructor
 * checks the options, writes everything up to the encrypted data and sets up the
 * encryption_stream. plaintext() hands that stream out, and finish() must come last to flush it
 * and append the trailer.
 */
#include "parcel_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/base/errors.h"
#include "core/base/byte_order.h"
#include "core/base/secure_wipe.h"

namespace zentrel {

namespace {

// One past the largest byte count the digest's 32-bit count can hold; the size checks below keep
// the running total at or under digest_limit - 1.
constexpr std::uint64_t digest_limit = std::uint64_t{1} << 32;

std::vector<std::uint8_t> compress_comment(const std::u16string& text, int level) {
    const std::vector<std::uint8_t> bytes = utf16le_bytes(text);
    return deflate_bytes(bytes.data(), bytes.size(), level);
}

}  // namespace

// Passes everything to the output and digests it on the way, refusing to grow past what the
// extractor's 32-bit digest count can cover.
class parcel_writer::digesting_sink : public byte_sink {
public:
    explicit digesting_sink(byte_sink& out) : out_(out) { md5_init(context_); }

    void write(const std::uint8_t* data, std::size_t length) override {
        // Written as a subtraction so that written_ + length cannot overflow. With written_ =
        // digest_limit - 11, a length of 10 passes and 11 throws before anything reaches the
        // output.
        if (length > digest_limit - 1 - written_)
            throw builder_error("The parcel would reach 4 GiB, more than its digest can cover.");
        out_.write(data, length);
        written_ += length;
        // length < 4 GiB here, so it fits md5_update's count.
        md5_update(context_, data, static_cast<std::uint32_t>(length));
    }

    // Writes the digest of everything so far (not itself digested).
    void write_digest() {
        std::uint8_t digest[digest_size];
        // Finalizing ends the MD5 context; the digest bytes count toward written_ but are not
        // hashed, so the digest covers only what came before it.
        md5_final(context_, digest);
        out_.write(digest, sizeof digest);
        written_ += sizeof digest;
    }

    std::uint64_t written() const { return written_; }

private:
    byte_sink& out_;
    md5_context context_{};
    std::uint64_t written_ = 0;
};

parcel_key::~parcel_key() {
    secure_wipe(material.data(), material.size());
}

parcel_key password_key(const std::u16string& password, bool case_insensitive) {
    parcel_key key;
    std::fill(key.key_file_id.begin(), key.key_file_id.end(), std::uint8_t{0xFF});
    std::copy(password_key_id, password_key_id + 16, key.key_id.begin());
    // derive_password_key works on this copy rather than the caller's string, and the copy is
    // wiped afterwards.
    std::u16string copy = password;
    std::uint8_t digest[16];
    derive_password_key(copy, case_insensitive, digest);
    // material holds 7 bytes, so only the first 7 of the 16-byte digest are kept; the whole digest
    // is then wiped.
    std::copy(digest, digest + key.material.size(), key.material.begin());
    secure_wipe(digest, sizeof digest);
    if (!copy.empty()) secure_wipe(&copy[0], copy.size() * sizeof(char16_t));
    if (case_insensitive) key.required_flags = FLAG_CASE_INSENSITIVE_PASSWORD;
    return key;
}

namespace {

// A key file record whose identifier is one of the reserved values would never be looked up:
// the extractor would take the parcel for a password, raw-key or invalid-key parcel.
void check_record_id(const std::uint8_t key_id[16]) {
    if (classify_key_id(key_id) != key_source::key_file)
        throw builder_error("The key identifier is a reserved value and cannot name a key file record.");
}

}  // namespace

parcel_key key_record_key(const std::uint8_t key_file_id[16], const std::uint8_t key_id[16],
                          const std::uint8_t key_data[key_record_data_size]) {
    check_record_id(key_id);
    parcel_key key;
    std::copy(key_file_id, key_file_id + 16, key.key_file_id.begin());
    std::copy(key_id, key_id + 16, key.key_id.begin());
    std::copy(key_data, key_data + key.material.size(), key.material.begin());
    return key;
}

parcel_key key_file_key(byte_source& key_file, const std::uint8_t key_id[16]) {
    check_record_id(key_id);
    std::uint8_t key_file_id[16];
    std::uint8_t key_data[key_record_data_size];
    message_id result = MSG_NONE;
    try {
        // The key file's own identifier is read from its fixed offset first; find_key_record then
        // uses it with key_id to fill key_data.
        key_file.seek(key_file_id_offset);
        key_file.read_exact(key_file_id, sizeof key_file_id);
        result = find_key_record(key_file, key_file_id, key_id, key_data);
    } catch (const sys_error& error) {
        // Read failures become builder_error: end of file means the file is too short, and any
        // other system error is reported by its code.
        if (error.code == SYS_END_OF_FILE) throw builder_error("The key file is truncated.");
        throw builder_error("Cannot read the key file (system error " + std::to_string(error.code) + ").");
    }
    // MSG_NONE means the record was found; three messages get their own text, and every other
    // message is reported as the key missing from the file.
    switch (result) {
    case MSG_NONE:
        break;
    case MSG_INVALID_KEY_FILE:
        throw builder_error("Not a key file.");
    case MSG_INVALID_KEY_FILE_VERSION:
        throw builder_error("The key file's version is not supported.");
    case MSG_WRONG_KEY_FILE:
        throw builder_error("The key file does not match.");
    default:
        throw builder_error("The key is not in the key file.");
    }
    // key_record_key repeats the reserved-id check and copies the first 7 record bytes as material
    // before the local record is wiped.
    parcel_key key = key_record_key(key_file_id, key_id, key_data);
    secure_wipe(key_data, sizeof key_data);
    return key;
}

parcel_key raw_parcel_key(const std::uint8_t key_file_id[16], const std::uint8_t key_id[16],
                          const std::uint8_t material[7]) {
    // No reserved-id check is made here, so any key_id can be written.
    parcel_key key;
    std::copy(key_file_id, key_file_id + 16, key.key_file_id.begin());
    std::copy(key_id, key_id + 16, key.key_id.begin());
    std::copy(material, material + 7, key.material.begin());
    return key;
}

// Refuses, before anything is written, what cannot be put into the header.
void parcel_writer::check_options(const parcel_options& options) {
    if (options.title.size() > 0xFFFF) throw builder_error("The title cannot have more than 65535 UTF-16 code units.");
    if (options.header_comment && options.header_comment->size() > max_comment_units)
        throw builder_error("The header comment has more than " + std::to_string(max_comment_units) +
                            " UTF-16 code units.");
    if (options.compression_level < Z_DEFAULT_COMPRESSION || options.compression_level > Z_BEST_COMPRESSION)
        throw builder_error("The compression level must be 0 to 9.");
}

parcel_writer::parcel_writer(byte_sink& out, const content_reader& stub, const parcel_key& key,
                             const parcel_options& options)
    : output_(new digesting_sink(out)) {
    check_options(options);
    stub([this](const std::uint8_t* data, std::size_t length) {
        // This is the same bound as digesting_sink::write, checked here so the message names the
        // stub. Passing it keeps the stub size within 32 bits for header_offset_.
        if (length > digest_limit - 1 - output_->written())
            throw builder_error("The stub must be smaller than 4 GiB.");
        output_->write(data, length);
    });
    // The header starts right after the stub; the cast keeps the value because the stub check held
    // the total under digest_limit.
    header_offset_ = static_cast<std::uint32_t>(output_->written());
    write_header(key, options);
    if (options.header_comment) write_comment_block(options);
    // The encryption stream writes into output_, so the ciphertext is digested and counted like
    // everything before it; P4 selects the block mode.
    encryption_.reset(new encryption_stream(*output_, key.material.data(), key.key_id.data(), options.cipher_params[4],
                                            options.framing));
}

parcel_writer::~parcel_writer() = default;

void parcel_writer::write_header(const parcel_key& key, const parcel_options& options) {
    // The comment flag follows header_comment alone: it is set when a comment exists and cleared
    // otherwise, even if options.flags carried it.
    std::uint32_t flags = options.flags | key.required_flags;
    if (options.header_comment)
        flags |= FLAG_HEADER_COMMENT;
    else
        flags &= ~static_cast<std::uint32_t>(FLAG_HEADER_COMMENT);

    // The layout is: flags at 0, P0..P4 at 4 through 23, key_file_id at 24, key_id at 40, the
    // 16-bit title length at 56 and the UTF-16LE title from 58. A 3-unit title adds 6 bytes to
    // header_fixed_size.
    std::vector<std::uint8_t> header(header_fixed_size + 2 * options.title.size());
    store_le32(&header[0], flags);
    for (int i = 0; i < 5; ++i) store_le32(&header[4 + 4 * i], options.cipher_params[i]);
    std::copy(key.key_file_id.begin(), key.key_file_id.end(), header.begin() + 24);
    std::copy(key.key_id.begin(), key.key_id.end(), header.begin() + 40);
    store_le16(&header[56], static_cast<std::uint16_t>(options.title.size()));
    for (std::size_t i = 0; i < options.title.size(); ++i) store_le16(&header[58 + 2 * i], options.title[i]);
    output_->write(header.data(), header.size());
}

void parcel_writer::write_comment_block(const parcel_options& options) {
    const std::u16string& text = *options.header_comment;
    const std::vector<std::uint8_t> compressed = compress_comment(text, options.compression_level);
    if (compressed.size() > std::numeric_limits<std::uint32_t>::max())
        throw builder_error("The header comment is too long.");
    std::uint8_t sizes[8];
    // M is normally the comment's length in code units; comment_units_override replaces it without
    // changing the compressed bytes.
    store_le32(sizes, options.comment_units_override ? *options.comment_units_override
                                                     : static_cast<std::uint32_t>(text.size()));
    store_le32(sizes + 4, static_cast<std::uint32_t>(compressed.size()));
    output_->write(sizes, sizeof sizes);
    output_->write(compressed.data(), compressed.size());
}

byte_sink& parcel_writer::plaintext() {
    if (finished_ || !encryption_) throw builder_error("The parcel is already finished.");
    return *encryption_;
}

void parcel_writer::finish() {
    if (finished_) return;
    // The encryption stream is ended first so its last bytes land ahead of the header offset,
    // which is itself written before, and covered by, the digest.
    encryption_->finish();
    std::uint8_t offset[4];
    store_le32(offset, header_offset_);
    output_->write(offset, sizeof offset);
    output_->write_digest();
    finished_ = true;
}

std::uint64_t parcel_writer::bytes_written() const {
    return output_->written();
}

std::uint8_t parcel_writer::start_offset() const {
    return encryption_->start_offset();
}

std::vector<std::uint8_t> build_parcel(const std::vector<std::uint8_t>& stub, const parcel_key& key,
                                       const parcel_options& options, const object_writer_function& write_objects) {
    // Everything goes to memory: the stub through memory_content and the objects through the
    // writer built on plaintext(). finish() then appends the trailer before the bytes are moved
    // out.
    memory_sink out;
    parcel_writer parcel(out, memory_content(stub), key, options);
    object_stream_writer objects(parcel.plaintext(), options.compression_level);
    write_objects(objects);
    parcel.finish();
    return std::move(out.bytes);
}

}  // namespace zentrel
