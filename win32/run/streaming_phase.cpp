#include "win32/run/streaming_phase.h"

#include "win32/run/run_sequence.h"
#include "win32/run/run_state.h"
#include "core/crypto/decryption_stream.h"
#include "win32/run/key_acquisition.h"
#include "win32/objects/extraction_handler.h"
#include "core/objects/object_stream.h"
#include "win32/dialogs/progress_dialog.h"

namespace zentrel {

namespace {

// The key from the header's key source, then the stream's register from the key id; the
// parser starts afresh and the overwrite prompt forgets an earlier "all" answer.
void set_up_key(decryption_stream& stream) {
    acquire_key(stream);
    stream.begin(header.key_id, header.block_length(), header.block_mode());
    reset_overwrite_answers();
}

void read_encrypted_data(decryption_stream& stream) {
    std::uint8_t chunk[read_chunk_size];
    while (remaining_length != 0) {
        const std::uint32_t length = next_chunk_length(remaining_length);
        own_file.read(chunk, length);
        stream.push(chunk, length);
        if (progress != nullptr) progress->advance(length);
        stop_if_cancelled();
        remaining_length -= length;
    }
}

}  // namespace

void run_streaming_phase() {
    object_parser parser(extraction_handler());
    decryption_stream stream(parser);
    set_up_key(stream);
    // Unless quiet_mode: a dialog at the bottom of the screen, open until the summary step.
    open_progress_dialog(remaining_length);
    if (progress != nullptr) progress->place();
    read_encrypted_data(stream);
    stop_if_cancelled();
    stream.finish();
}

}  // namespace zentrel
