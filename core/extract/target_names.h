// Which stored names may reach the file system. A parcel's paths are the writer's to choose,
// so they are checked before anything is made for their object: a path must stay below the
// directory its ID stands for, name files as Windows stores them (no name that Windows would
// change by stripping dots or blanks), and never reach a device, a stream or a pattern.
//
// A component (text between '\' or '/' separators) is refused when it
//   - is ".." or ends with a dot or a blank (".", "...", "x.", "x " included), which Windows
//     would strip or take as a step up;
//   - is a reserved device name: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, also
//     with an extension ("con.txt") and with blanks before it ("NUL .txt"), any case;
//   - holds a control character (below 32) or one of < > " | ? * :
// An empty component (a doubled or trailing separator) is allowed. The only colon allowed is
// a drive's ("C:" at the very start) in a path that has no directory ID.
#pragma once

#include <cstddef>
#include <string>

#include "core/objects/directory_id_table.h"

namespace zentrel {

enum class name_fault {
    none,
    step_up,             // a ".." component
    trailing_dot_or_blank,
    device_name,
    forbidden_character, // also a separator in a name that must be a single component
};

// One component, as it stands (no separators in it).
name_fault check_component(const std::u16string& component);

// A stored path after its directory ID (the part the parcel wrote): every component is
// checked; may_start_with_drive allows "X:" at its start (a path without an ID).
name_fault check_stored_path(const std::u16string& rest, bool may_start_with_drive);

// A stored path as the parcel holds it: the ID of the first of the tables that starts it
// (system, then shell; tables may be null) is set aside and the rest is checked; without an
// ID a leading drive is allowed.
name_fault check_parcel_path(const std::u16string& path, const directory_id_table* first,
                             const directory_id_table* second);

// A name that becomes a single file name and a registry key (the uninstall name): one
// component; a separator in it is a forbidden character.
name_fault check_single_name(const std::u16string& name);

// A short English reason for a refusal, for the tools' messages.
const char* describe(name_fault fault);

}  // namespace zentrel
