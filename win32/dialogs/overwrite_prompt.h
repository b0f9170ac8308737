// The overwrite prompt: asks whether an existing file is to be replaced.
#pragma once

#include <cstdint>

namespace zentrel {

// name: the file name with its extension, without directory. The caller sets replace to
// false before asking. Replace: replace; Replace All: replace and apply_to_all; Skip: not
// replace; Skip All: not replace, apply_to_all; Cancel (Esc, close box): not replace,
// apply_to_all, and cancel_flag raised. A prompt that cannot be shown raises sys_error
// rather than skipping the file without the user's answer.
void ask_overwrite(const wchar_t* name, bool& replace, bool& apply_to_all);

// Sets the answers from the id of the button that ended the prompt (the table above); any
// other result leaves them unchanged.
void apply_overwrite_answer(std::intptr_t result, bool& replace, bool& apply_to_all);

}  // namespace zentrel
