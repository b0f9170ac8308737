// The overwrite prompt: asks whether an existing file is to be replaced.
#pragma once

#include <cstdint>
#include <optional>

#include "core/extract/extraction_host.h"

namespace zentrel {

struct overwrite_question {
    const wchar_t* title;  // the archive title, the prompt's caption
    const wchar_t* name;   // the file name with its extension, without directory
};

// Asks modally: Replace, Replace All, Skip, Skip All, or Cancel (also Esc and the close
// box). The background is repainted where the prompt was. A prompt that cannot be shown
// raises sys_error rather than skipping the file without the user's answer.
overwrite_answer ask_overwrite(const overwrite_question& question);

// The answer a button of the prompt stands for; none for any other result (a dialog that
// could not be made, an id that is no answer).
std::optional<overwrite_answer> overwrite_answer_of(std::intptr_t result);

}  // namespace zentrel
