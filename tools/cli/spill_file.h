// Temporary files for the spill buffers of `zentrel pack` (see tools/builder/spill_buffer.h):
// created exclusively and with no name on disk (O_TMPFILE; where the file system cannot,
// mkostemp and the name removed at once), readable by the owner alone, in the output's folder,
// or in the system's temporary folder when that fails. A file is gone when it is closed,
// however the pack ends.
#pragma once

#include <filesystem>

#include "tools/builder/spill_buffer.h"

namespace zentrel::cli {

// Makes spill files beside `output` (a file path). Failures throw builder_error.
spill_file_maker spill_files_beside(const std::filesystem::path& output);

}  // namespace zentrel::cli
