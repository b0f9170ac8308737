/*
 * Holds the system and shell ID tables and the steps that turn an ID prefix into a directory.
 * match_directory_id scans a table in order for a case-blind name followed by a bar and returns
 * the prefix length. shell_folder_choices and literal_fallback give the folders and literal base
 * to try for an ID. splice_directory_base puts a base in place of such a prefix inside a 260-unit
 * buffer.
 */
#include "core/objects/directory_id_table.h"

#include <cstring>

namespace zentrel {
namespace {

// Table order decides which entry is found first. Because the bar is required, no name can match
// in place of a longer one.
constexpr directory_id_entry system_entries[] = {
    {"User", directory_id::user},
    {"Current", directory_id::current},
    {"DriveC", directory_id::drive_c},
    {"ProgramFiles", directory_id::program_files},
    {"Windows", directory_id::windows},
    {"System", directory_id::system},
    {"Temp", directory_id::temp},
    {"Documents", directory_id::documents},
    {"CommonDocuments", directory_id::common_documents},
    {"Pictures", directory_id::pictures},
};

constexpr directory_id_entry shell_entries[] = {
    {"Desktop", directory_id::desktop},
    {"CommonDesktop", directory_id::common_desktop},
    {"Favorites", directory_id::favorites},
    {"CommonFavorites", directory_id::common_favorites},
    {"Recent", directory_id::recent},
    {"Start", directory_id::start},
    {"CommonStart", directory_id::common_start},
    {"Programs", directory_id::programs},
    {"CommonPrograms", directory_id::common_programs},
    {"Startup", directory_id::startup},
    {"CommonStartup", directory_id::common_startup},
};

// The counts come from the array sizes, so adding an entry changes only its array.
constexpr directory_id_table system_table{system_entries, sizeof system_entries / sizeof system_entries[0]};
constexpr directory_id_table shell_table{shell_entries, sizeof shell_entries / sizeof shell_entries[0]};

// Shell folder numbers (CSIDL values).
enum : int {
    folder_programs = 2,
    folder_personal = 5,
    folder_favorites = 6,
    folder_startup = 7,
    folder_recent = 8,
    folder_start_menu = 11,
    folder_desktop_directory = 16,
    folder_common_start_menu = 22,
    folder_common_programs = 23,
    folder_common_startup = 24,
    folder_common_desktop_directory = 25,
    folder_common_favorites = 31,
    folder_program_files = 38,
    folder_my_pictures = 39,
    folder_common_documents = 46,
};

char16_t ascii_lower(char16_t unit) {
    // Only ASCII A to Z are folded; every other code unit compares exactly.
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// The ID name and its bar begin the path (ASCII letters compared without case).
bool begins_with_id(const char* name, const char16_t* path, std::size_t length) {
    std::size_t name_length = std::strlen(name);
    // Requiring name_length + 1 units keeps the loop and the bar check inside the given length.
    // For example, "Temp" needs at least 5 units.
    if (length < name_length + 1) return false;
    for (std::size_t i = 0; i < name_length; ++i) {
        char16_t expected = ascii_lower(static_cast<char16_t>(static_cast<unsigned char>(name[i])));
        if (ascii_lower(path[i]) != expected) return false;
    }
    // The bar check is what stops "Start" from matching "Startup|x", where the unit at index 5 is
    // 'u'.
    return path[name_length] == u'|';
}

// These helpers fill the caller's array and return how many choices they wrote, never more than
// max_shell_folder_choices.
std::size_t one(int (&folders)[max_shell_folder_choices], int folder) {
    folders[0] = folder;
    return 1;
}

std::size_t two(int (&folders)[max_shell_folder_choices], int first, int second) {
    folders[0] = first;
    folders[1] = second;
    return 2;
}

}  // namespace

const directory_id_table& system_id_table() { return system_table; }
const directory_id_table& shell_id_table() { return shell_table; }

std::size_t match_directory_id(const directory_id_table& table, const char16_t* path, std::size_t length,
                               directory_id* id) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (begins_with_id(table.entries[i].name, path, length)) {
            *id = table.entries[i].id;
            // The ID plus its bar: "Temp|a.txt" returns 5.
            return std::strlen(table.entries[i].name) + 1;
        }
    }
    return 0;
}

std::size_t shell_folder_choices(directory_id id, bool nt_platform, int (&folders)[max_shell_folder_choices]) {
    switch (id) {
    case directory_id::program_files: return one(folders, folder_program_files);
    case directory_id::documents: return one(folders, folder_personal);
    // The order is the preference: the shared documents folder first, then the personal one.
    case directory_id::common_documents: return two(folders, folder_common_documents, folder_personal);
    case directory_id::pictures: return two(folders, folder_my_pictures, folder_personal);
    case directory_id::desktop: return one(folders, folder_desktop_directory);
    case directory_id::common_desktop:
        // Off the NT platform the common IDs fall back to the per-user folder.
        return one(folders, nt_platform ? folder_common_desktop_directory : folder_desktop_directory);
    case directory_id::favorites: return one(folders, folder_favorites);
    case directory_id::common_favorites:
        return nt_platform ? two(folders, folder_common_favorites, folder_favorites) : one(folders, folder_favorites);
    case directory_id::recent: return one(folders, folder_recent);
    case directory_id::start: return one(folders, folder_start_menu);
    case directory_id::common_start: return one(folders, nt_platform ? folder_common_start_menu : folder_start_menu);
    case directory_id::programs: return one(folders, folder_programs);
    case directory_id::common_programs: return one(folders, nt_platform ? folder_common_programs : folder_programs);
    case directory_id::startup: return one(folders, folder_startup);
    case directory_id::common_startup: return one(folders, nt_platform ? folder_common_startup : folder_startup);
    // IDs that are not shell folders leave folders untouched.
    default: return 0;
    }
}

const char* literal_fallback(directory_id id) {
    switch (id) {
    case directory_id::program_files: return "C:\\Program Files\\";
    case directory_id::documents:
    case directory_id::common_documents:
    case directory_id::pictures: return "C:\\Documents\\";
    default: return nullptr;
    }
}

bool splice_directory_base(char16_t* path, std::size_t prefix_length, const char16_t* base, std::size_t base_length) {
    std::size_t length = 0;
    while (length < path_buffer_units && path[length] != 0) ++length;
    if (length >= path_buffer_units || prefix_length > length) return false;
    std::size_t rest = length - prefix_length;
    // The check is written as subtractions so the sum cannot overflow. The result, base_length +
    // rest, must stay within 259 units: a base of 255 with a rest of 5 is refused.
    if (base_length > path_buffer_units - 1 || rest > path_buffer_units - 1 - base_length) return false;
    // Move the rest (and its terminator) into place first, then put the base in front.
    std::memmove(path + base_length, path + prefix_length, (rest + 1) * sizeof(char16_t));
    if (base_length > 0) std::memcpy(path, base, base_length * sizeof(char16_t));
    return true;
}

}  // namespace zentrel
