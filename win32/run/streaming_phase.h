// The streaming phase: the key, then the encrypted data through the decryption stream into
// the object parser and the extraction handler.
#pragma once

namespace zentrel {

// With own_file at the data start and remaining_length its length: obtains the key, begins
// the stream with the header's key id, block length and mode, reads the data in
// read_chunk_size pieces (cancel_flag polled after each), and finishes the stream (padding
// and the end of the last object checked, key material wiped).
void run_streaming_phase();

}  // namespace zentrel
