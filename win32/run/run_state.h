// The process-wide state of one run of the extractor. Every part of the run reads and writes
// these variables directly; each is zero (or the given default) before the entry point.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/parcel/parcel_layout.h"
#include "win32/platform/sys_file.h"

namespace zentrel {

class progress_dialog;

constexpr std::size_t path_buffer_size = MAX_PATH;  // 260: 259 characters and a terminator
constexpr std::size_t title_buffer_units = 80;      // 79 code units and a terminator

extern HINSTANCE instance;                 // the executable, for every resource load
extern char module_path[path_buffer_size]; // the executable's own path (ANSI)
extern sys_file own_file;                  // the executable's own file, open for reading
extern std::uint64_t file_size;
extern std::int64_t remaining_length;      // bytes still to read in the current phase
extern wchar_t archive_title[title_buffer_units];  // caption of every window; "Zentrel"
extern parcel_header header;               // flags, cipher parameters, key ids as read
extern std::uint8_t stored_digest[16];
extern bool quiet_mode;                    // /q: no progress, no header comment, no summary
extern wchar_t* password;                  // from /p or the dialog; LocalAlloc'd, or null
extern wchar_t* key_file_name;             // from /k; LocalAlloc'd, or null
extern char target_dir[path_buffer_size];  // the target directory, ending with a backslash
extern std::uint32_t directories_created;
extern std::uint32_t files_decrypted;
extern std::uint32_t bytes_written;        // wraps modulo 2^32
extern volatile LONG cancel_flag;          // raised only by atomic increments
extern progress_dialog* progress;          // the progress dialog of the current phase, or null
extern bool uninstall_enabled;

}  // namespace zentrel
