// The about and usage box of the help switches (/h, /?).
#pragma once

namespace zentrel {

class wide_string;

struct about_content {
    const wchar_t* title;      // the archive title, the caption
    const char* program_path;  // the executable's path (ANSI); empty or null: asked of the system
};

// Shows the product, its maker and web site, the two command-line lines for the executable's
// name and the switches in a modal dialog. "Web Site>" (disabled when "urlmon.dll" does not
// load) opens the maker's web site after the box closes; Esc is ignored. A box that cannot be
// created shows nothing. Failures of the system while it is prepared raise sys_error.
void show_about(const about_content& content);

// The executable's name as the box shows it: the file name of path without directory and
// extension, trimmed, inner runs of white space made one blank, capitalised word by word
// ("C:\Downloads\  my   SETUP file.exe" gives "My Setup File").
void program_display_name(const char* path, wide_string& name);

}  // namespace zentrel
