// The summary at the end of a run.
#pragma once

namespace zentrel {

// Shows the cipher, directories_created, files_decrypted and the data size in kilobytes
// (bytes_written) in a modal dialog captioned with the archive title, unless the header has
// FLAG_NO_SUMMARY (then nothing is shown). With FLAG_SECOND_SUMMARY the dialog adds thanks
// and a "Web Site>" button (disabled when "urlmon.dll" does not load), which opens the maker's
// web site after the dialog closes. The dialog closes only through OK or "Web Site>"; Esc is
// ignored. A dialog that cannot be created shows nothing.
void show_summary();

}  // namespace zentrel
