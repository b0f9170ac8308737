// The extractor's entry point: one run from the start to the exit code, in its fixed order.
#include <windows.h>

#include "win32/dialogs/dialog_support.h"
#include "win32/platform/system_library.h"
#include "win32/run/command_line.h"
#include "win32/run/header_phase.h"
#include "win32/run/integrity_phase.h"
#include "win32/run/run_extraction.h"
#include "win32/run/run_sequence.h"
#include "win32/run/streaming_phase.h"

namespace {

// From the system query to the summary: whatever these steps raise, run_guarded reports.
void extract_parcel() {
    using namespace zentrel;
    require_os_version();
    register_extractor_window_classes();
    find_module_path();
    parse_command_line();
    open_own_file();
    run_integrity_phase();
    run_header_phase();
    check_privileges_if_asked();
    initialise_com();
    run_extraction extraction;
    run_streaming_phase(extraction);
    register_uninstall_entry(extraction);
    stop_if_cancelled();
    show_run_summary();
}

}  // namespace

int WINAPI WinMain(HINSTANCE module, HINSTANCE, LPSTR, int) {
    using namespace zentrel;
    instance = module;
    restrict_library_search();
    initialise_common_controls();
    run_guarded(extract_parcel);  // ends the process with the run's exit code
}
