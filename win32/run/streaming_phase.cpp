#include "win32/run/streaming_phase.h"

#include "core/objects/object_stream.h"
#include "core/parcel/deciphering_pipeline.h"
#include "core/parcel/parcel_reader.h"
#include "win32/dialogs/progress_dialog.h"
#include "win32/platform/pipeline_threads.h"
#include "win32/run/key_acquisition.h"
#include "win32/run/run_extraction.h"
#include "win32/run/run_progress.h"
#include "win32/run/run_state.h"

namespace zentrel {

void run_streaming_phase(run_extraction& extraction) {
    sys_file_source source(own_file);
    object_parser parser(extraction.handler());
    // A worker reads and deciphers while this thread inflates and writes; the handlers and
    // the dialogs stay on this thread.
    win32_pipeline_threads threads;
    deciphering_pipeline pipeline(parser, threads);
    acquire_key(pipeline.stream());
    // Unless quiet_mode: a dialog at the bottom of the screen, open until the summary step.
    open_progress_dialog(layout.data_length);
    if (progress != nullptr) progress->place();
    phase_shown();
    phase_progress observer;
    pipeline.run(source, layout, &observer);
}

}  // namespace zentrel
