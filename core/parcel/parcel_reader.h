// Reading a parcel from its file, the one way the extractor and the command-line tool both do
// it: the integrity digest, the key (a password or a key-file record), and the loop that
// deciphers the encrypted data into the object parser; the layout with the header and its
// comment is read in between (read_parcel_layout, parcel_layout.h).
// What is shown to a person (progress, the comment, the questions for a password or a key
// file) is left to the caller through the interfaces below; nothing here needs a window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/byte_source.h"
#include "core/base/message_ids.h"
#include "core/crypto/decryption_stream.h"
#include "core/crypto/key_source.h"
#include "core/parcel/parcel_layout.h"

namespace zentrel {

// Both reading loops take the file in chunks of this size, and fewer only for the last one.
constexpr std::uint32_t read_chunk_size = 16384;

// What a reading loop tells its caller after each chunk.
class read_observer {
public:
    // count more bytes of the loop's region have been processed.
    virtual void advanced(std::uint32_t count) = 0;
    // Polled after each chunk (and once more before the stream is finished): true stops the
    // loop with MSG_OPERATION_ABORTED.
    virtual bool cancel_requested() = 0;

protected:
    ~read_observer() = default;
};

// The integrity check: the MD5 of every byte of the file but its last 16 must equal those 16
// bytes. Reads from the start in read_chunk_size pieces, telling observer (may be null) after
// each. MSG_INVALID_DATA_FILE when the digests differ, MSG_OPERATION_ABORTED on cancel; a file
// shorter than 16 bytes, or one that comes up short, raises the source's sys_error
// (SYS_END_OF_FILE). Afterwards the position is the end of the file.
void verify_parcel_digest(byte_source& file, read_observer* observer);

// Where the key comes from. The provider decides how to ask (switches, files, dialogs,
// options) and may throw to stop the run, for example when the person cancels a question.
class key_provider {
public:
    // The parcel's password, as the program takes it (white space normalised), in UTF-16.
    // The reader wipes it after use.
    virtual void password(std::u16string& text) = 0;
    // The next key file to try, open for reading. Called again after a refusal.
    virtual std::unique_ptr<byte_source> next_key_file() = 0;
    // The key file from the last next_key_file does not hold the parcel's key: reason is
    // the check that failed (MSG_INVALID_KEY_FILE, MSG_INVALID_KEY_FILE_VERSION,
    // MSG_WRONG_KEY_FILE, MSG_KEY_NOT_FOUND). Returning asks for the next key file.
    virtual void key_file_refused(message_id reason) = 0;

protected:
    ~key_provider() = default;
};

// The kind of key the header asks for, password or key file: raw keys are refused
// (MSG_RAW_KEYS_UNSUPPORTED) and the invalid key id too (MSG_INVALID_KEY).
key_source parcel_key_source(const parcel_header& header);

// Sets the stream's DES key from the header's key source, refused as parcel_key_source does
// before the provider is asked anything; a password becomes the MD5 of its UTF-16LE code units (lower
// case A..Z first when the header asks for it); a key file is searched for the header's
// record, one file after the other until one holds it. Every copy of the password and of
// key material made here is wiped, errors included.
void set_parcel_key(decryption_stream& stream, const parcel_header& header, key_provider& keys);

// With the key set: begins the stream with the header's key id, block length and mode, reads
// the encrypted data region of layout in read_chunk_size pieces into it, telling observer
// (may be null) after each, and finishes the stream (padding and the end of the last object
// checked, key material and register wiped). MSG_OPERATION_ABORTED on cancel.
void decipher_parcel_data(byte_source& file, const parcel_layout& layout, decryption_stream& stream,
                          read_observer* observer);

}  // namespace zentrel
