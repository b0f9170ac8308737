// Shell shortcuts (.lnk files) written through the shell's link object.
#pragma once

namespace zentrel {

// Saves a shortcut to link_path + ".lnk" (the directory must exist) pointing at target, with
// the description, the arguments and the first icon of icon_file; all strings ANSI, empty
// ones set as empty. COM must be initialised on this thread. A link object that cannot be
// made or saved fails with MSG_CANT_CREATE_SHORTCUT ("Error creating shortcut.").
void create_shortcut(const char* link_path, const char* target, const char* description, const char* arguments,
                     const char* icon_file);

}  // namespace zentrel
