// The overwrite prompt: asks whether an existing file is to be replaced.
#pragma once

namespace zentrel {

// name: the file name with its extension, without directory. The caller sets replace to
// false before asking. Replace: replace; Replace All: replace and apply_to_all; Skip: not
// replace; Skip All: not replace, apply_to_all; Cancel (Esc, close box): not replace,
// apply_to_all, and cancel_flag raised.
void ask_overwrite(const wchar_t* name, bool& replace, bool& apply_to_all);

}  // namespace zentrel
