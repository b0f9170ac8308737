// The extractor's command line: /h /? /q /p password /k keyfile /t directory.
#pragma once

#include "core/base/message_ids.h"
#include "core/run/command_line_tokens.h"

namespace zentrel {

// Reads GetCommandLineA and sets quiet_mode, password, key_file_name and target_dir (creating
// the /t directory). Help shows the about box and stops the run with exit code 0; an error
// shows its message and stops the run with exit code 1 (run_stopped); failures of the system
// raise sys_error. The password's characters in the process's copies of the command line are
// overwritten once they are taken.
void parse_command_line();

// What parse_command_line does to the run state, for a given line, without stopping the
// run: the values are set as the switches are read (a LocalAlloc'd UTF-16 password and
// key file name, the /t directory created and target_dir set), and the outcome says whether
// help was asked for or which error ended the line. Failures of the system raise sys_error.
command_line_result apply_command_line(const char* line);

// Message box for a command-line error (caption the archive title).
void show_command_line_error(message_id message);

}  // namespace zentrel
