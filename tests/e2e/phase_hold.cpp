// Linked into the test build of the extractor only (zentrel-sfx-held.exe): each phase with a
// progress dialog waits, at most ten seconds, until the test's UI driver has read and answered
// the dialog and says so through a named event, so that the tests of the progress dialog do
// not depend on how long a phase happens to last. With ZENTREL_TEST_FILE_PAUSE_MS in its
// environment it also pauses that long after showing each file's name, so that a test can
// act while a given file is being written however fast the extraction runs.
#include <windows.h>

#include <cstdlib>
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

void pause_after_file_name() {
    const char* pause = std::getenv("ZENTREL_TEST_FILE_PAUSE_MS");
    if (pause != nullptr) Sleep(static_cast<DWORD>(std::strtoul(pause, nullptr, 10)));
}

const bool installed = (zentrel::phase_shown_hook = hold_until_seen, zentrel::file_shown_hook = pause_after_file_name, true);

}  // namespace
