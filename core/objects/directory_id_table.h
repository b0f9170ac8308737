// The two directory-ID tables and the matching of an ID at the start of a path.
//
// A path may begin with an ID name and a vertical bar ("ProgramFiles|App\Tool.exe"); the
// extractor replaces both by a directory of the machine at hand that ends with a backslash
// (directory_ids.h). This file holds what needs no system: the names in table order, the
// shell folders each ID stands for, the case-insensitive match and the splice of a base
// directory in front of the rest of the path with its length limit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrel {

enum class directory_id : std::uint8_t {
    // System table (expand_system_ids), in table order.
    user,              // the target directory
    current,           // the current directory at the first use in the run
    drive_c,           // "C:\"
    program_files,     // shell folder 38, else "C:\Program Files\"
    windows,           // the Windows directory
    system,            // the system directory
    temp,              // the temporary-files directory, else the Windows directory + "TEMP\"
    documents,         // shell folder 5, else "C:\Documents\"
    common_documents,  // shell folder 46, else 5, else "C:\Documents\"
    pictures,          // shell folder 39, else 5, else "C:\Documents\"
    // Shell table (expand_shell_ids), in table order. No literal fall-back: an unavailable
    // folder removes the ID and leaves the rest as a relative path.
    desktop,
    common_desktop,
    favorites,
    common_favorites,
    recent,
    start,
    common_start,
    programs,
    common_programs,
    startup,
    common_startup,
};

struct directory_id_entry {
    const char* name;  // ASCII, at most 15 characters, without the bar
    directory_id id;
};

struct directory_id_table {
    const directory_id_entry* entries;
    std::size_t count;
};

const directory_id_table& system_id_table();
const directory_id_table& shell_id_table();

// Finds the first entry, in table order, whose name followed by "|" begins the path, ignoring
// the case of ASCII letters. Returns the number of code units the ID and its bar take (the
// name's length + 1) and stores the entry's ID, or returns 0 when no entry matches.
std::size_t match_directory_id(const directory_id_table& table, const char16_t* path, std::size_t length,
                               directory_id* id);

// The shell folders (CSIDL numbers) to ask for an ID, in order until one is available; the
// all-users folders of the Common IDs only on the NT platform. Returns how many (0 for the
// IDs that are not shell folders: user, current, drive_c, windows, system, temp).
constexpr std::size_t max_shell_folder_choices = 2;
std::size_t shell_folder_choices(directory_id id, bool nt_platform, int (&folders)[max_shell_folder_choices]);

// The literal base of an ID when no shell folder is available ("C:\Program Files\",
// "C:\Documents\"), or null when there is none.
const char* literal_fallback(directory_id id);

// The largest buffer a path lives in: 259 code units and the terminator.
constexpr std::size_t path_buffer_units = 260;

// Replaces the first prefix_length code units of the zero-terminated path in its
// path_buffer_units buffer with base. Returns false, leaving the path unchanged, when the
// result would exceed path_buffer_units - 1 code units.
bool splice_directory_base(char16_t* path, std::size_t prefix_length, const char16_t* base, std::size_t base_length);

}  // namespace zentrel
