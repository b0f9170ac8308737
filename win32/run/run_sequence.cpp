#include "win32/run/run_sequence.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <new>

#include "core/base/errors.h"
#include "win32/run/fatal_error.h"
#include "win32/platform/os_platform.h"
#include "win32/run/run_state.h"
#include "win32/platform/system_library.h"
#include "win32/objects/uninstall_registration.h"
#include "core/base/secure_wipe.h"
#include "win32/dialogs/privilege_warning.h"
#include "win32/dialogs/progress_dialog.h"
#include "win32/dialogs/screen_windows.h"
#include "win32/dialogs/summary_dialog.h"

namespace zentrel {

namespace {

// The system's code for an operation the user aborted (the target directory dialog's Cancel).
constexpr std::int32_t aborted_code = static_cast<std::int32_t>(0x80004004u);

// The Win32 code an error stands for: a positive code itself, the low word of an HRESULT of
// the Win32 facility, any other HRESULT as it is (the system has texts for many of them).
DWORD system_code_of(std::int32_t code) {
    const std::uint32_t bits = static_cast<std::uint32_t>(hresult_from_code(code));
    if ((bits & 0xFFFF0000u) == 0x80070000u) return bits & 0xFFFFu;
    return bits;
}

[[noreturn]] void report_system_error(const sys_error& error) {
    if (hresult_from_code(error.code) == aborted_code) fatal_error(MSG_OPERATION_ABORTED, false);
    // The system text is that of the thread's last error. The error was raised right after
    // the failing call, but unwinding to this handler resets the last error (the runtime's
    // thread-local lookups clear it), so the carried code is made the last error again:
    // otherwise every report would read "The operation completed successfully.".
    SetLastError(system_code_of(error.code));
    fatal_error(MSG_SYSTEM_ERROR, true);
}

}  // namespace

// The common controls library is not one of the libraries the system always takes from its
// own directory, so it is not imported (the loader would look beside the executable first):
// it is loaded from the system directory here and stays loaded for the run.
void initialise_common_controls() {
    using init_function = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    HMODULE library = load_system_library("comctl32.dll");
    if (library == nullptr) return;  // the progress bar and tree view then fail to appear
    const auto init = reinterpret_cast<init_function>(
        reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
    if (init == nullptr) return;
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_TREEVIEW_CLASSES;
    init(&controls);
}

void require_os_version() {
    if (query_os_version() < 0) fatal_error(MSG_CANT_GET_OS_INFO, true);
}

// The screen background and the splash picture have their own window classes (failure:
// fatal 18034).
void register_extractor_window_classes() { register_window_classes(); }

void find_module_path() {
    const DWORD length = GetModuleFileNameA(nullptr, module_path, path_buffer_size);
    // A path of 260 characters or more comes back cut; opening it would only fail later.
    if (length == 0 || length >= path_buffer_size) fatal_error(MSG_CANT_ACCESS_DATA_FILE, true);
}

run_outcome run_guarded(run_outcome (*steps)()) {
    try {
        return steps();
    } catch (const sys_error& error) {
        report_system_error(error);
    } catch (const fatal_failure& failure) {
        fatal_error(failure.message, failure.with_system_text);
    } catch (const std::bad_alloc&) {
        fatal_error(MSG_MEMORY_LOW, false);
    } catch (...) {
        // Nothing in the run throws anything else; should it, the run still ends with a
        // message instead of the runtime's abort.
        fatal_error(MSG_SYSTEM_ERROR, true);
    }
}

void open_own_file() {
    own_file.open(module_path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
    file_size = own_file.size();
    remaining_length = static_cast<std::int64_t>(file_size) - 16;
}

bool privileges_allow_run() {
    if ((header.flags & FLAG_CHECK_PRIVILEGES) == 0) return true;
    return check_privileges();
}

void initialise_com() {
    CoInitialize(nullptr);
}

std::uint32_t next_chunk_length(std::int64_t remaining) {
    return remaining < static_cast<std::int64_t>(read_chunk_size) ? static_cast<std::uint32_t>(remaining)
                                                                  : read_chunk_size;
}

void stop_if_cancelled() {
    if (cancel_flag != 0) fatal_error(MSG_OPERATION_ABORTED, false);
}

// An uninstall record asked for an entry in the system's list of installed programs: its log
// gets its checksum and the entry is written.
void register_uninstall_entry() {
    if (uninstall_enabled) complete_uninstall_registration();
}

void show_run_summary() {
    if (quiet_mode) return;
    close_progress_dialog();
    show_summary();
}

void clean_up() {
    if (password != nullptr) {
        secure_wipe(password, static_cast<std::size_t>(lstrlenW(password)) * sizeof(wchar_t));
        LocalFree(password);
        password = nullptr;
    }
    if (key_file_name != nullptr) {
        LocalFree(key_file_name);
        key_file_name = nullptr;
    }
    release_screen_pictures();
    CoUninitialize();
}

}  // namespace zentrel
