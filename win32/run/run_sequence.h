// The steps of one run of the extractor that lie outside its three phases (integrity, header,
// streaming), in the order in which the entry point calls them, and the run's one handler
// and one end. A step either completes or raises; the handler reports what it raised.
#pragma once

#include <cstdint>

namespace zentrel {

class run_extraction;

// Progress bars and tree views are used later in the run.
void initialise_common_controls();
// Only success of the operating-system query is required; its failure is 18030.
void require_os_version();
// The background and splash window classes; nothing to register until those windows exist.
void register_extractor_window_classes();
// The executable's own path into module_path; failure (or a path cut at 259 characters) is
// 18005.
void find_module_path();
// Opens own_file on module_path for sequential reading.
void open_own_file();
// The administrator check, made when the header has FLAG_CHECK_PRIVILEGES: a user who is no
// administrator is warned; "Exit" (or a warning that cannot be shown) stops the run with exit
// code 0 before COM is initialised.
void check_privileges_if_asked();
// Initialises COM for the main thread (shell links, folder dialogs); the result is not used.
void initialise_com();
// 18000 when the user asked to stop.
void stop_if_cancelled();
// Closes the uninstall log and registers the uninstall entry when the parcel asked for one.
void register_uninstall_entry(run_extraction& extraction);
// Closes the progress dialog and shows the summary, unless quiet_mode or the header's
// FLAG_NO_SUMMARY.
void show_run_summary();

// Runs the steps and ends the run through end_run: with exit code 0 when they complete; with
// the code a run_stopped carries (the person chose to stop); after a report with exit code 1
// for anything else: a sys_error as 18000 when it stands for an aborted operation, else as
// 18040 with the system text; a fatal_failure with its own message (and the system text of
// its code); an allocation failure as 18002.
[[noreturn]] void run_guarded(void (*steps)());

// Wipes what the run holds in secret: frees the password and the key file name, overwrites a
// temporary picture still being received (it goes at the end of the run). (The key schedule,
// the feedback register and the parser's plaintext are wiped by their owners, the streaming
// phase's stream and parser, when an error unwinds them.)
void wipe_run_secrets();
// The one end of every run: closes the progress dialog, wipes the secrets, wipes and deletes
// the temporary pictures and frees the screen pictures, uninitialises COM, and ends the
// process with exit_code.
[[noreturn]] void end_run(int exit_code);

}  // namespace zentrel
