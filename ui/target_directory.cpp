/*
 * Asks for a target directory only when header flag bit 29 is set and target_dir is still empty;
 * choosing one currently reports MSG_INVALID_DIRECTORY through fatal_error.
 */
#include "ui/target_directory.h"

#include "app/fatal_error.h"
#include "app/run_state.h"

namespace zentrel {

namespace {
constexpr std::uint32_t flag_ask_target_directory = 0x20000000;  // header flag bit 29
}

void ask_target_directory() {
    if ((header.flags & flag_ask_target_directory) == 0 || target_dir[0] != 0) return;
    choose_target_directory();
}

void choose_target_directory() {
    fatal_error(MSG_INVALID_DIRECTORY, false);
}

}  // namespace zentrel
