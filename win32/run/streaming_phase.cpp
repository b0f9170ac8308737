#include "win32/run/streaming_phase.h"

#include "core/crypto/decryption_stream.h"
#include "core/objects/object_stream.h"
#include "core/parcel/parcel_reader.h"
#include "win32/dialogs/progress_dialog.h"
#include "win32/run/key_acquisition.h"
#include "win32/run/run_extraction.h"
#include "win32/run/run_progress.h"
#include "win32/run/run_state.h"

namespace zentrel {

void run_streaming_phase(run_extraction& extraction) {
    object_parser parser(extraction.handler());
    decryption_stream stream(parser);
    acquire_key(stream);
    // Unless quiet_mode: a dialog at the bottom of the screen, open until the summary step.
    open_progress_dialog(layout.data_length);
    if (progress != nullptr) progress->place();
    phase_shown();
    sys_file_source source(own_file);
    phase_progress observer;
    decipher_parcel_data(source, layout, stream, &observer);
}

}  // namespace zentrel
