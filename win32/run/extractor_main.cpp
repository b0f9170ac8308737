// The extractor's entry point: one run from the start to the exit code, in its fixed order.
#include <windows.h>

#include "win32/run/command_line.h"
#include "win32/run/header_phase.h"
#include "win32/run/integrity_phase.h"
#include "win32/run/run_sequence.h"
#include "win32/run/run_state.h"
#include "win32/run/streaming_phase.h"
#include "win32/platform/system_library.h"

namespace {

// From the command line to the summary: whatever these steps raise, run_guarded reports.
zentrel::run_outcome extract_parcel() {
    using namespace zentrel;
    parse_command_line();
    open_own_file();
    run_integrity_phase();
    run_header_phase();
    if (!privileges_allow_run()) return run_outcome::stopped_by_user;
    initialise_com();
    run_streaming_phase();
    register_uninstall_entry();
    stop_if_cancelled();
    show_run_summary();
    return run_outcome::completed;
}

}  // namespace

int WINAPI WinMain(HINSTANCE module, HINSTANCE, LPSTR, int) {
    using namespace zentrel;
    instance = module;
    restrict_library_search();
    initialise_common_controls();
    require_os_version();
    register_extractor_window_classes();
    find_module_path();
    if (run_guarded(extract_parcel) == run_outcome::stopped_by_user) return 0;
    clean_up();
    return 0;
}
