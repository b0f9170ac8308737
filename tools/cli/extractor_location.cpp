/*
 * Finds the extractor: first beside the running program, then in ../share/zentrel relative to it,
 * returning the first regular file found. The program's path comes from the /proc/self/exe link;
 * when that cannot be read, no candidate is tried and the failure says so.
 */
#include "extractor_location.h"

#include <string>

#include "failure_report.h"

namespace zentrel::cli {

namespace {

// The running program's own file; empty when the system does not say.
std::filesystem::path own_program() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace

std::vector<std::filesystem::path> extractor_candidates(const std::filesystem::path& program_path) {
    const std::filesystem::path folder = program_path.parent_path();
    // Example: /usr/bin/zentrel gives /usr/bin/zentrel-sfx.exe, then
    // /usr/share/zentrel/zentrel-sfx.exe once normalised.
    return {folder / extractor_file_name,
            (folder / ".." / "share" / "zentrel" / extractor_file_name).lexically_normal()};
}

std::filesystem::path find_extractor() {
    const std::filesystem::path program = own_program();
    std::string looked;
    if (!program.empty()) {
        for (const std::filesystem::path& candidate : extractor_candidates(program)) {
            std::error_code error;
            // is_regular_file follows links; an error counts as not found, and the candidate is
            // added to the list.
            if (std::filesystem::is_regular_file(candidate, error)) return candidate;
            looked += (looked.empty() ? "" : ", ") + candidate.string();
        }
    }
    if (looked.empty()) looked = "nowhere: the program's own path is unknown";
    throw usage_failure{"no extractor found (looked at " + looked + "); give --stub FILE"};
}

}  // namespace zentrel::cli
