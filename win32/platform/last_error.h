// Failures of system calls as the extractor raises them, right after the failing call.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/base/errors.h"

namespace zentrel {

// sys_error with the thread's last error.
[[noreturn]] inline void raise_last_error() { throw sys_error{static_cast<std::int32_t>(GetLastError())}; }

// A condition of the extractor's own whose report adds the system's text for the thread's
// last error (kept in the failure: unwinding to the report may change the last error).
[[noreturn]] inline void fail_with_last_error(message_id message) {
    throw fatal_failure{message, true, static_cast<std::int32_t>(GetLastError())};
}

}  // namespace zentrel
