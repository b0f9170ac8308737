// The about and usage box of the help switches (/h, /?).
#pragma once

namespace zentrel {

class wide_string;

// Shows the product, its maker and web site, the two command-line lines for the executable's
// name and the switches in a modal dialog captioned with the archive title. "Web Site>"
// (disabled when "urlmon.dll" does not load) opens the maker's web site after the box
// closes; Esc is ignored. A box that cannot be created shows nothing. Failures of the system
// while it is prepared raise sys_error. The caller ends the process.
void show_about();

// The executable's name as the box shows it: the file name of path without directory and
// extension, trimmed, inner runs of white space made one blank, capitalised word by word
// ("C:\Downloads\  my   SETUP file.exe" gives "My Setup File").
void program_display_name(const char* path, wide_string& name);

}  // namespace zentrel
