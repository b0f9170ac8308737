/*
 * Checks a parcel's MD5, sets the decryption key from a password or a key-file record, and pushes
 * the encrypted region into the decryption stream. The digest and data loops share one chunk rule
 * and one observer step, which reports progress and polls for cancel after each chunk. Password
 * and key bytes sit in buffers wiped by destructors, so a throw from the provider or a failed
 * check still clears them. The key must be set before decipher_parcel_data begins the stream.
 */
#include "core/parcel/parcel_reader.h"

#include <cstring>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"
#include "core/crypto/key_source.h"
#include "core/crypto/md5_digest.h"

namespace zentrel {

namespace {

// The next chunk for a positive remaining count.
std::uint32_t next_chunk_length(std::uint64_t remaining) {
    // For 40000 bytes the chunks are 16384, 16384 and 7232; the cast only narrows values below
    // read_chunk_size.
    return remaining < read_chunk_size ? static_cast<std::uint32_t>(remaining) : read_chunk_size;
}

void stop_if_cancelled(read_observer* observer) {
    if (observer != nullptr && observer->cancel_requested()) fail(MSG_OPERATION_ABORTED);
}

// One step of a reading loop: the chunk has been handled; tell the observer and poll it.
void chunk_done(read_observer* observer, std::uint32_t length) {
    if (observer == nullptr) return;
    observer->advanced(length);
    stop_if_cancelled(observer);
}

// Wipes a buffer that held key material when it goes out of scope, however that happens.
class wiped_buffer {
public:
    wiped_buffer(void* memory, std::size_t length) : memory_(memory), length_(length) {}
    ~wiped_buffer() { secure_wipe(memory_, length_); }
    wiped_buffer(const wiped_buffer&) = delete;
    wiped_buffer& operator=(const wiped_buffer&) = delete;

private:
    void* memory_;
    std::size_t length_;
};

void set_password_key(decryption_stream& stream, const parcel_header& header, key_provider& keys) {
    std::u16string password;
    std::uint8_t digest[16];
    wiped_buffer digest_wiper(digest, sizeof digest);
    // Declared after password, so its destructor wipes the text before the string's own destructor
    // frees it.
    struct password_wiper {
        std::u16string& text;
        ~password_wiper() { secure_wipe(&text[0], text.size() * sizeof(char16_t)); }
    } wiper{password};
    keys.password(password);
    derive_password_key(password, (header.flags & FLAG_CASE_INSENSITIVE_PASSWORD) != 0, digest);
    stream.set_key(digest);
}

void set_key_file_key(decryption_stream& stream, const parcel_header& header, key_provider& keys) {
    std::uint8_t key_data[key_record_data_size];
    wiped_buffer wiper(key_data, sizeof key_data);
    for (;;) {
        // Each pass takes a new file and drops the last one; the loop ends only when a record
        // matches or the provider throws.
        const std::unique_ptr<byte_source> file = keys.next_key_file();
        const message_id failure = find_key_record(*file, header.key_file_id, header.key_id, key_data);
        if (failure == MSG_NONE) {
            stream.set_key(key_data);
            return;
        }
        keys.key_file_refused(failure);
    }
}

}  // namespace

void verify_parcel_digest(byte_source& file, read_observer* observer) {
    std::uint8_t stored[digest_size];
    const std::uint64_t size = file.size();
    file.seek(0);
    // A file shorter than its digest: the source reports the short read itself.
    if (size < digest_size) file.read_exact(stored, digest_size);

    md5_context context;
    md5_init(context);
    std::uint8_t chunk[read_chunk_size];
    // Only reached with size >= 16, so this cannot wrap: a 100-byte file hashes bytes 0..83.
    std::uint64_t remaining = size - digest_size;
    while (remaining != 0) {
        const std::uint32_t length = next_chunk_length(remaining);
        file.read_exact(chunk, length);
        md5_update(context, chunk, length);
        chunk_done(observer, length);
        remaining -= length;
    }
    std::uint8_t computed[digest_size];
    md5_final(context, computed);
    // The loop leaves the position at size - 16, so these are the stored digest bytes.
    file.read_exact(stored, digest_size);
    if (std::memcmp(computed, stored, digest_size) != 0) fail(MSG_INVALID_DATA_FILE);
}

key_source parcel_key_source(const parcel_header& header) {
    const key_source source = classify_key_id(header.key_id);
    if (source == key_source::raw_key) fail(MSG_RAW_KEYS_UNSUPPORTED);
    if (source == key_source::invalid) fail(MSG_INVALID_KEY);
    return source;
}

void set_parcel_key(decryption_stream& stream, const parcel_header& header, key_provider& keys) {
    if (parcel_key_source(header) == key_source::password) {
        set_password_key(stream, header, keys);
    } else {
        set_key_file_key(stream, header, keys);
    }
}

void decipher_parcel_data(byte_source& file, const parcel_layout& layout, decryption_stream& stream,
                          read_observer* observer) {
    const parcel_header& header = layout.header;
    stream.begin(header.key_id, header.block_length(), header.block_mode());
    file.seek(layout.data_start);
    std::uint8_t chunk[read_chunk_size];
    // A data length of zero or below reads no chunks.
    std::uint64_t remaining = layout.data_length > 0 ? static_cast<std::uint64_t>(layout.data_length) : 0;
    while (remaining != 0) {
        const std::uint32_t length = next_chunk_length(remaining);
        file.read_exact(chunk, length);
        stream.push(chunk, length);
        chunk_done(observer, length);
        remaining -= length;
    }
    // Polled again so that a cancel arriving with an empty region, or after the last chunk, stops
    // before finish.
    stop_if_cancelled(observer);
    stream.finish();
}

}  // namespace zentrel
