// The progress dialog of the run's two reading phases: at most one at a time, kept in
// `progress` (run_state.h), none with /q.
#pragma once

#include <cstdint>

#include "core/parcel/parcel_reader.h"

namespace zentrel {

// The run's dialog for one phase: a new dialog with cancel_flag, captioned with the archive
// title, started with total. Does nothing with quiet_mode.
void open_progress_dialog(std::int64_t total);
// Closes and deletes the dialog in `progress`, if there is one, and sets it to null.
void close_progress_dialog();

// A phase's dialog is set up (texts, place) and the phase is about to read: calls the hook
// when there is a dialog. The hook is null in the shipped program; a test build of the
// extractor sets it to hold each phase until the test's driver has seen the dialog, so that no
// phase is too short to be seen.
void phase_shown();
extern void (*phase_shown_hook)();
// A file's name is shown in the phase's dialog: calls the hook when there is a dialog. Null in
// the shipped program; the test build can pause there so that a test can act on a given file.
void file_shown();
extern void (*file_shown_hook)();

// The reading loops' view of the run: each chunk moves the progress dialog of the phase (if
// there is one), and a raised cancel_flag stops the loop.
class phase_progress : public read_observer {
public:
    void advanced(std::uint32_t count) override;
    bool cancel_requested() override;
};

}  // namespace zentrel
