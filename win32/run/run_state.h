// The process-wide state of one run of the extractor. Only the run and its phases read and
// write these variables; dialogs, objects and platform wrappers get what they need as
// arguments. Each is zero (or the given default) before the entry point.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/extract/extraction_rules.h"
#include "core/parcel/parcel_layout.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/sys_file.h"

namespace zentrel {

class progress_dialog;

constexpr std::size_t title_buffer_units = 80;  // 79 code units and a terminator

extern char module_path[path_buffer_size]; // the executable's own path (ANSI)
extern sys_file own_file;                  // the executable's own file, open for reading
extern wchar_t archive_title[title_buffer_units];  // caption of every window; "Zentrel"
extern parcel_layout layout;               // the header as read, where the encrypted data lies
extern parcel_header& header;              // layout.header
extern bool quiet_mode;                    // /q: no progress, no header comment, no summary
extern wchar_t* password;                  // from /p or the dialog; LocalAlloc'd, or null
extern wchar_t* key_file_name;             // from /k; LocalAlloc'd, or null
extern char target_dir[path_buffer_size];  // the target directory, ending with a backslash
extern extraction_counts counts;           // the summary's figures
extern volatile LONG cancel_flag;          // raised only by atomic increments
extern progress_dialog* progress;          // the progress dialog of the current phase, or null
extern bool com_initialised;               // CoInitialize was called for the main thread

}  // namespace zentrel
