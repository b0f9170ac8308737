// The target directory: where paths with the User ID are extracted (target_dir).
#pragma once

namespace zentrel {

// Before each object that writes something: when the header asks for a target directory
// (flag bit 29) and none has been given yet, hides the progress dialog, has the user choose
// one and shows the progress dialog again. Returns only with target_dir set.
void ask_target_directory();

// Runs the "Select Target Directory" dialog whatever the header says: the drives and folders
// in a tree, the current target (the current directory when none is set) preselected, a
// typed path created with its missing parents. Returns only with target_dir set and ending
// with a backslash; Cancel raises sys_error E_ABORT ("Operation aborted."). An empty or
// root-only entry ends the run with "Invalid directory.", a folder that cannot be created or
// listed with "I/O or other system error.".
void choose_target_directory();

}  // namespace zentrel
