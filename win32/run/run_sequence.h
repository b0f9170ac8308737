// The steps of one run of the extractor that lie outside its three phases (integrity, header,
// streaming), in the order in which the entry point calls them. Each step either completes
// or ends the process through fatal_error.
#pragma once

#include <cstdint>

namespace zentrel {

enum class run_outcome {
    completed,        // the run went through to its end: clean up, exit code 0
    stopped_by_user,  // the user chose to stop (privilege dialog): exit code 0, no cleanup
};

// Progress bars and tree views are used later in the run.
void initialise_common_controls();
// Only success of the operating-system query is required; its failure is fatal 18030.
void require_os_version();
// The background and splash window classes; nothing to register until those windows exist.
void register_extractor_window_classes();
// The executable's own path into module_path; failure (or a path cut at 259 characters) is
// fatal 18005.
void find_module_path();

// Runs the steps from the command line to the summary and reports what they raise: a
// sys_error as 18000 when it stands for an aborted operation, else as 18040 with the system
// text; a fatal_failure with its own message; an allocation failure as 18002.
run_outcome run_guarded(run_outcome (*steps)());

// Opens own_file on module_path for sequential reading, takes file_size and sets
// remaining_length to the digested region (all but the last 16 bytes).
void open_own_file();
// The administrator check, made when the header has FLAG_CHECK_PRIVILEGES; true: go on,
// false: the user chose to stop (the run then ends before COM is initialised).
bool privileges_allow_run();
// Initialises COM for the main thread (shell links, folder dialogs); the result is not used.
void initialise_com();
// Both read loops read chunks of this size, and fewer only for the last one.
constexpr std::uint32_t read_chunk_size = 16384;
// The next chunk for a remaining count (compared in 64 bits); remaining must be positive.
std::uint32_t next_chunk_length(std::int64_t remaining);
// Fatal 18000 when the user asked to stop.
void stop_if_cancelled();
// Closes the uninstall log and registers the uninstall entry when the parcel asked for one.
void register_uninstall_entry();
// Closes the progress dialog and shows the summary, unless quiet_mode.
void show_run_summary();
// Wipes and frees the password, frees the key file name, uninitialises COM.
void clean_up();

}  // namespace zentrel
