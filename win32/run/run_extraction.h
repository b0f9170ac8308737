// The extraction as the run carries it out on Win32: the portable extraction rules over the
// Win32 file system, with the run's answers to what the rules leave to the program (the
// target directory, directory IDs, progress, the overwrite prompt, shortcuts, screen
// pictures, comments and the system's uninstall registration).
#pragma once

#include <memory>

#include "core/extract/extraction_rules.h"
#include "win32/platform/win32_file_system.h"

namespace zentrel {

class win32_extraction_host;

class run_extraction {
public:
    // files: the file system to extract to (a test may wrap the Win32 one); null: the Win32
    // file system.
    explicit run_extraction(file_system* files = nullptr);
    ~run_extraction();
    run_extraction(const run_extraction&) = delete;
    run_extraction& operator=(const run_extraction&) = delete;

    // The object parser's handler.
    object_handler& handler();
    // After the object stream: the uninstall log's checksum and the registry entry, when the
    // parcel registered an uninstaller.
    void complete_uninstall_registration();

private:
    win32_file_system system_files_;
    std::unique_ptr<win32_extraction_host> host_;
    extraction_rules rules_;
};

// The target directory when the header asks for one (flag bit 29) and none has been given:
// the progress dialog is hidden while the question is asked and shown again afterwards.
// Cancel raises sys_error E_ABORT ("Operation aborted.").
void ask_target_directory();

}  // namespace zentrel
