// The class and interface identifiers of the shell's link object, defined by the extractor
// itself: the toolchain's library of system identifiers would add every identifier it knows
// (tens of kilobytes) for these four.
#pragma once

#include <windows.h>

namespace zentrel {

extern const CLSID shell_link_class;         // {00021401-0000-0000-C000-000000000046}
extern const IID shell_link_ansi_interface;  // IShellLinkA {000214EE-0000-0000-C000-000000000046}
extern const IID shell_link_wide_interface;  // IShellLinkW {000214F9-0000-0000-C000-000000000046}
extern const IID persist_file_interface;     // IPersistFile {0000010B-0000-0000-C000-000000000046}

}  // namespace zentrel
