// The header phase: the parcel's trailer, header, title and header comment, read from own_file.
#pragma once

namespace zentrel {

// Reads the parcel's layout into layout: takes the title into archive_title as soon as the
// header is read (a title of 0 units keeps the default), reads the header comment block when
// there is one and shows it (not with quiet_mode; Cancel ends the run with exit code 0),
// refuses a cipher block length the stream cannot work with (18010) before any key is asked
// for, and finds the encrypted data (18010 when there is none).
void run_header_phase();

}  // namespace zentrel
