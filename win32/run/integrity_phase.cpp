#include "win32/run/integrity_phase.h"

#include "core/parcel/parcel_reader.h"
#include "win32/dialogs/progress_dialog.h"
#include "win32/run/run_progress.h"
#include "win32/run/run_state.h"

namespace zentrel {

void run_integrity_phase() {
    // Unless quiet_mode: a dialog "Checking file integrity..." at its template position,
    // counting the digested region (all but the last 16 bytes) as 100 %.
    open_progress_dialog(static_cast<std::int64_t>(own_file.size()) - digest_size);
    if (progress != nullptr) progress->set_text(MSG_CHECKING_INTEGRITY);
    phase_shown();
    sys_file_source source(own_file);
    phase_progress observer;
    verify_parcel_digest(source, &observer);
    close_progress_dialog();
}

}  // namespace zentrel
