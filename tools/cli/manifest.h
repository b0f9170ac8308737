// The pack manifest: every object a parcel can hold beyond the files and directories of the
// source directory.
//
// One directive per line; blank lines and lines whose first word begins with # are ignored.
// Words are separated by blanks or tabs; a word that contains blanks is written in double
// quotes, a quote inside quotes is written twice (""), and "" alone is the empty word.
// Backslashes are ordinary characters, so parcel paths are written as stored:
// User|docs\readme.txt. The file is UTF-8. Host files (SOURCE, PROGRAM, FILE) are relative
// to the manifest's own directory unless absolute.
//
//   file SOURCE TARGET [ATTRIBUTES]           a file; the user is asked before an existing
//                                             file is replaced
//   file-replace SOURCE TARGET [ATTRIBUTES]   a file that replaces an existing one unasked
//   directory TARGET [ATTRIBUTES]             a directory (attributes default 0x10)
//   shortcut LINK TARGET ARGUMENTS DESCRIPTION ICON
//                                             a shell shortcut: LINK without ".lnk", five
//                                             words ("" for an empty one)
//   comment FILE                              a comment the user must accept (UTF-8 text
//                                             or RTF)
//   colour-background FIRST SECOND GRADIENT   a screen background: colours #RRGGBB (or a
//                                             raw colour reference 0x00BBGGRR), gradient
//                                             solid, horizontal or vertical
//   bitmap-background tile|centre FILE        a screen background from a .bmp file
//   metafile LEFT TOP RIGHT BOTTOM FILE       an .emf file drawn in that rectangle
//   splash FILE                               a splash picture from a .bmp file
//   uninstall NAME PROGRAM [ATTRIBUTES]       the uninstall record: the name the
//                                             installation is registered under and the
//                                             uninstaller program (at most one)
//
// TARGET is a parcel path that begins with a directory ID (User|, ProgramFiles|, ...).
// ATTRIBUTES are Windows file attribute bits in hexadecimal (0x21); without them a file
// gets 0x01 (read-only) when its owner may not write it and 0x20 (archive) otherwise.
// Files take their times from the host file (creation = modification time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentrel::cli {

enum class manifest_kind {
    file,
    file_replace,
    directory,
    shortcut,
    comment,
    colour_background,
    bitmap_background,
    metafile,
    splash,
    uninstall,
};

struct manifest_entry {
    manifest_kind kind = manifest_kind::file;
    unsigned line = 0;
    std::filesystem::path source;              // file, file-replace, comment, pictures, uninstall
    std::u16string target;                     // file, file-replace, directory; uninstall: name
    std::optional<std::uint32_t> attributes;   // file, file-replace, directory, uninstall
    std::u16string strings[5];                 // shortcut
    std::int64_t numbers[4] = {};              // colours and gradient; tile; rectangle
};

// Reads and checks a manifest; throws usage_failure "FILE:LINE: reason" for the first bad
// line, tool_failure when the file cannot be read.
std::vector<manifest_entry> read_manifest(const std::filesystem::path& path);

// The same from text already read; base is the directory relative host paths start from.
std::vector<manifest_entry> parse_manifest(const std::string& text, const std::string& name,
                                           const std::filesystem::path& base);

// One line split into words by the rules above; nothing when a quote is not closed.
std::optional<std::vector<std::string>> split_manifest_line(const std::string& line);

}  // namespace zentrel::cli
