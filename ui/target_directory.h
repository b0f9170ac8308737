// The target directory: where paths with the User ID are extracted (target_dir).
#pragma once

namespace zentrel {

// Before each object that writes something: when the header asks for a target directory
// (flag bit 29) and none has been given yet, has the user choose one. Returns only with
// target_dir set.
void ask_target_directory();

// Has the user choose the target directory, whatever the header says; returns only with
// target_dir set. The dialog does not exist yet: this extractor reports "Invalid directory."
// and ends the run instead of extracting to a place nobody chose.
void choose_target_directory();

}  // namespace zentrel
