// Shell shortcuts (.lnk files) written through the shell's link object.
#pragma once

#include <cstddef>
#include <string>

namespace zentrel {

struct shortcut_texts {
    std::wstring link;         // the link's path without ".lnk"; its directory must exist
    std::wstring target;
    std::wstring arguments;
    std::wstring description;
    std::wstring icon_file;    // the first icon of this file
};

// Saves a shortcut to link + ".lnk" pointing at target, with the description, the arguments
// and the icon; empty strings are set as empty. UTF-16 through the link object's Unicode
// interface on the NT family; elsewhere the ANSI one, names in their exact ANSI form (a
// character the code page lacks refuses the name). Arguments and description longer than a
// path buffer are cut at a character boundary. COM must be initialised on this thread. A link
// object that cannot be made or saved fails with MSG_CANT_CREATE_SHORTCUT ("Error creating
// shortcut.").
void create_shortcut(const shortcut_texts& shortcut);

// The text, cut to at most units code units without splitting a surrogate pair.
std::wstring text_that_fits(const std::wstring& text, std::size_t units);

}  // namespace zentrel
