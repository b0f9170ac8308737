#include "win32/run/integrity_phase.h"

#include <cstring>

#include "core/base/errors.h"
#include "win32/run/fatal_error.h"
#include "core/crypto/md5_digest.h"
#include "win32/run/run_sequence.h"
#include "win32/run/run_state.h"
#include "win32/dialogs/progress_dialog.h"

namespace zentrel {

namespace {

void digest_region(md5_context& context) {
    // A file shorter than its 16-byte digest: the first read would come up short.
    if (remaining_length < 0) throw sys_error{SYS_END_OF_FILE};
    std::uint8_t chunk[read_chunk_size];
    while (remaining_length != 0) {
        const std::uint32_t length = next_chunk_length(remaining_length);
        own_file.read(chunk, length);
        md5_update(context, chunk, length);
        if (progress != nullptr) progress->advance(length);
        stop_if_cancelled();
        remaining_length -= length;
    }
}

}  // namespace

void run_integrity_phase() {
    // Unless quiet_mode: a dialog "Checking file integrity..." at its template position.
    open_progress_dialog(remaining_length);
    if (progress != nullptr) progress->set_text(MSG_CHECKING_INTEGRITY);
    md5_context context;
    md5_init(context);
    digest_region(context);
    std::uint8_t computed[digest_size];
    md5_final(context, computed);
    own_file.read(stored_digest, digest_size);
    close_progress_dialog();
    if (std::memcmp(computed, stored_digest, digest_size) != 0) fatal_error(MSG_INVALID_DATA_FILE, false);
}

}  // namespace zentrel
