/*
 * Defines the run's process-wide variables; each starts zeroed except archive_title, and header
 * refers to the header inside layout.
 */
#include "win32/run/run_state.h"

namespace zentrel {

char module_path[path_buffer_size];
sys_file own_file;
wchar_t archive_title[title_buffer_units] = L"Zentrel";
parcel_layout layout;
parcel_header& header = layout.header;
bool quiet_mode;
wchar_t* password;
wchar_t* key_file_name;
char target_dir[path_buffer_size];
extraction_counts counts;
// The progress dialog gets its address and the overwrite prompt's Cancel increments it; readers
// only test it for nonzero.
volatile LONG cancel_flag;
progress_dialog* progress;
bool com_initialised;

}  // namespace zentrel
