#include "win32/run/run_sequence.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <cwchar>
#include <new>

#include "core/base/errors.h"
#include "core/base/secure_wipe.h"
#include "core/view/summary_figures.h"
#include "win32/dialogs/privilege_warning.h"
#include "win32/dialogs/screen_windows.h"
#include "win32/dialogs/summary_dialog.h"
#include "win32/objects/picture_objects.h"
#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/system_library.h"
#include "win32/run/fatal_error.h"
#include "win32/run/run_extraction.h"
#include "win32/run/run_progress.h"
#include "win32/run/run_state.h"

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

[[noreturn]] void report_failure(const fatal_failure& failure) {
    if (failure.with_system_text && failure.system_code != 0) SetLastError(system_code_of(failure.system_code));
    fatal_error(failure.message, failure.with_system_text);
}

void release_text(wchar_t*& text) {
    if (text == nullptr) return;
    secure_wipe(text, std::wcslen(text) * sizeof(wchar_t));
    LocalFree(text);
    text = nullptr;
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
    const std::int32_t status = query_os_version();
    if (status < 0) throw fatal_failure{MSG_CANT_GET_OS_INFO, true, status};
}

// The screen background and the splash picture have their own window classes (failure:
// 18034).
void register_extractor_window_classes() { register_window_classes(); }

void find_module_path() {
    const DWORD length = GetModuleFileNameA(nullptr, module_path, path_buffer_size);
    // A path of 260 characters or more comes back cut; opening it would only fail later.
    if (length == 0 || length >= path_buffer_size) fail_with_last_error(MSG_CANT_ACCESS_DATA_FILE);
}

void open_own_file() {
    own_file.open(module_path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

void check_privileges_if_asked() {
    if ((header.flags & FLAG_CHECK_PRIVILEGES) == 0) return;
    if (!check_privileges()) throw run_stopped{0};
}

void initialise_com() {
    CoInitialize(nullptr);
    com_initialised = true;
}

void stop_if_cancelled() {
    if (cancel_flag != 0) fail(MSG_OPERATION_ABORTED);
}

// An uninstall record asked for an entry in the system's list of installed programs: its log
// gets its checksum and the entry is written.
void register_uninstall_entry(run_extraction& extraction) { extraction.complete_uninstall_registration(); }

void show_run_summary() {
    if (quiet_mode) return;
    close_progress_dialog();
    if ((header.flags & FLAG_NO_SUMMARY) != 0) return;
    show_summary({archive_title, counts.directories_created, counts.files_decrypted,
                  summary_kilobytes(counts.bytes_written), (header.flags & FLAG_SECOND_SUMMARY) != 0});
}

void run_guarded(void (*steps)()) {
    try {
        steps();
    } catch (const run_stopped& stop) {
        end_run(stop.exit_code);
    } catch (const sys_error& error) {
        report_system_error(error);
    } catch (const fatal_failure& failure) {
        report_failure(failure);
    } catch (const std::bad_alloc&) {
        fatal_error(MSG_MEMORY_LOW, false);
    } catch (...) {
        // Nothing in the run throws anything else; should it, the run still ends with a
        // message instead of the runtime's abort.
        fatal_error(MSG_SYSTEM_ERROR, true);
    }
    end_run(0);
}

void wipe_run_secrets() {
    release_text(password);
    release_text(key_file_name);
    wipe_picture_files();
}

void end_run(int exit_code) {
    close_progress_dialog();
    wipe_run_secrets();
    release_picture_files();
    release_screen_pictures();
    if (com_initialised) CoUninitialize();
    com_initialised = false;
    ExitProcess(static_cast<UINT>(exit_code));
}

}  // namespace zentrel
