// Where `zentrel pack` finds the extractor it appends parcels to when --stub is not given:
// beside the zentrel program itself (as the build puts it), then in the data folder of an
// installation relative to the program (bin/zentrel and share/zentrel/zentrel-sfx.exe).
#pragma once

#include <filesystem>
#include <vector>

namespace zentrel::cli {

constexpr const char* extractor_file_name = "zentrel-sfx.exe";

// The places looked at, in order, for a program at program_path.
std::vector<std::filesystem::path> extractor_candidates(const std::filesystem::path& program_path);

// The first candidate that is a regular file, for this program (its path from
// /proc/self/exe). None: usage_failure that names every place looked at.
std::filesystem::path find_extractor();

}  // namespace zentrel::cli
