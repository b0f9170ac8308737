// The Win32 file system of the extraction rules on the real disk under a scratch folder: the
// same conformance steps as the in-memory file system, so that the rules' native tests mean
// what happens here.
#include "win32/platform/win32_file_system.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/core/extract/file_system_conformance.h"
#include "tests/win32/scratch_folder.h"

namespace zentrel {
namespace {

// Whether this system refuses to open a read-only file for writing (Wine run as root does not).
bool read_only_blocks_writing(const std::wstring& folder) {
    const std::wstring probe = folder + L"\\read-only probe";
    testing_support::write_host_file(probe, "x");
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const bool blocked = file == INVALID_HANDLE_VALUE;
    if (!blocked) CloseHandle(file);
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(probe.c_str());
    return blocked;
}

TEST(win32_file_system, behaves_as_the_rules_expect) {
    testing_support::scratch_folder folder;
    const std::wstring root = folder.path().wstring();
    win32_file_system files;
    testing_support::check_file_system_conformance(
        files, std::u16string(root.begin(), root.end()),
        [](const std::u16string& path) {
            return testing_support::read_host_file(std::wstring(path.begin(), path.end()));
        },
        [](const std::u16string& path) {
            return static_cast<std::uint32_t>(GetFileAttributesW(std::wstring(path.begin(), path.end()).c_str()));
        },
        read_only_blocks_writing(root));
}

}  // namespace
}  // namespace zentrel
