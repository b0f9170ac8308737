// The extractor's command line: /h /? /q /p password /k keyfile /t directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/run/command_line_tokens.h"
#include "core/base/message_ids.h"

namespace zentrel {

class wide_string;

// Reads GetCommandLineA and sets quiet_mode, password, key_file_name and target_dir (creating
// the /t directory). Ends the process itself for help (the about box, exit code 0) and errors
// (message box, exit code 1); failures of the system raise sys_error.
void parse_command_line();

// What parse_command_line does to the run state, for a given line, without ending the
// process: the values are set as the switches are read (a LocalAlloc'd UTF-16 password and
// key file name, the /t directory created and target_dir set), and the outcome says whether
// help was asked for or which error ended the line. Failures of the system raise sys_error.
command_line_result apply_command_line(const char* line);

std::uint32_t count_arguments();
// Token index (0 = the first after the program name) into a 260-byte buffer; empty when
// there is no such token or when it is longer than 259 bytes.
void get_argument(std::uint32_t index, char* buffer);
void get_argument_wide(std::uint32_t index, wide_string& argument);
// Message box for a command-line error (caption the archive title); the caller exits with 1.
void show_command_line_error(message_id message);

}  // namespace zentrel
