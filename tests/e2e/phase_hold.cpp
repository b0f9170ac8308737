// Linked into the test build of the extractor only (zentrel-sfx-held.exe): each phase with a
// progress dialog waits, at most ten seconds, until the test's UI driver has read and answered
// the dialog and says so through a named event, so that the tests of the progress dialog do
// not depend on how long a phase happens to last.
#include <windows.h>

#include <string>

#include "win32/run/run_progress.h"

namespace {

void hold_until_seen() {
    const std::wstring name = L"Local\\zentrel-seen-" + std::to_wstring(GetCurrentProcessId());
    HANDLE seen = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    if (seen == nullptr) return;
    WaitForSingleObject(seen, 10000);
    CloseHandle(seen);
}

const bool installed = (zentrel::phase_shown_hook = hold_until_seen, true);

}  // namespace
