// How the command-line tool ends: exit codes, and the one line on stderr that says why.
//
//   0  success
//   1  a failure: "zentrel: <message text> (<id>)" for a condition the extractor has a
//      message for (line feeds in the text become blanks); for a system error the text is
//      "I/O or other system error." followed by the system's reason; "zentrel: <text>" for
//      the tool's own conditions
//   2  a usage error: bad options or option values
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/base/errors.h"

namespace zentrel::cli {

enum exit_status : int {
    EXIT_STATUS_OK = 0,
    EXIT_STATUS_FAILURE = 1,
    EXIT_STATUS_USAGE = 2,
};

// A bad option or option value, with the message id when the extractor has one for it.
struct usage_failure {
    std::string text;
    message_id message = MSG_NONE;
};

// A failure the extractor has no message for (a parcel that needs a key file, not a
// password; an unreadable source file while packing, ...).
struct tool_failure {
    std::string text;
};

// Like the platform's last error: the host file layer records its reason (with the file's
// name) right before it throws sys_error with the matching code, and the report uses it
// when the codes agree.
void set_system_reason(std::int32_t code, const std::string& reason);
// The text that explains a sys_error: the recorded reason, else a fixed text for the codes
// the system raises itself (38 "unexpected end of file", ...).
std::string system_reason(const sys_error& error);

// Win32 error code for an errno value, so that host failures travel as sys_error.
std::int32_t code_from_errno(int error_number);

// The line for a message: "<text> (<id>)", line feeds as blanks, detail (if any) after the
// text.
std::string message_line(message_id id, const std::string& detail = std::string());

// Runs a command and turns every way out into an exit status, printing the reason.
int run_reported(const std::function<int()>& command);

}  // namespace zentrel::cli
