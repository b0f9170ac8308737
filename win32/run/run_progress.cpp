#include "win32/run/run_progress.h"

#include <memory>

#include "win32/dialogs/progress_dialog.h"
#include "win32/run/run_state.h"

namespace zentrel {

void (*phase_shown_hook)() = nullptr;
void (*file_shown_hook)() = nullptr;

void open_progress_dialog(std::int64_t total) {
    if (quiet_mode) return;
    close_progress_dialog();
    auto dialog = std::make_unique<progress_dialog>();
    dialog->create(&cancel_flag, archive_title);
    progress = dialog.release();
    progress->start(total);
}

void phase_shown() {
    if (progress != nullptr && phase_shown_hook != nullptr) phase_shown_hook();
}

void file_shown() {
    if (progress != nullptr && file_shown_hook != nullptr) file_shown_hook();
}

void close_progress_dialog() {
    progress_dialog* dialog = progress;
    if (dialog == nullptr) return;
    // Cleared first: the end of a run, which also closes the dialog, may not do so a second
    // time.
    progress = nullptr;
    dialog->close();
    delete dialog;
}

void phase_progress::advanced(std::uint32_t count) {
    if (progress != nullptr) progress->advance(count);
}

bool phase_progress::cancel_requested() { return cancel_flag != 0; }

}  // namespace zentrel
