// The header phase: the parcel's trailer, header, title and header comment, read from own_file.
#pragma once

namespace zentrel {

// Reads the trailer and the header into header, takes the title into archive_title (a title
// of 0 units keeps the default), reads the header comment block when there is one and shows
// it (not with quiet_mode; Cancel ends the process with exit code 0), refuses a cipher block length the stream cannot work with (18010) before
// any key is asked for, and sets remaining_length to the length of the encrypted data
// (18010 when there is none). Afterwards the file position is the start of that data.
void run_header_phase();

}  // namespace zentrel
