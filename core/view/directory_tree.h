// The window-free part of the target directory dialog: the nodes that mirror its tree of
// drives and folders, the rules for which drives are listed, the walk that finds the node of
// the current target, and the check of a typed target. win32/dialogs/target_directory.cpp puts these on
// the screen and asks the system for drives, folders and names.
#pragma once

#include <cstddef>

#include "core/base/message_ids.h"

namespace zentrel {

// Paths of the tree: at most 259 narrow characters and a terminator.
constexpr std::size_t tree_path_size = 260;

// One listed directory. Children and drives are kept in singly linked lists; a new node goes
// to the head of its list, so the lists run in the reverse order of insertion.
struct directory_node {
    directory_node* parent = nullptr;       // null for a drive
    directory_node* next_sibling = nullptr;
    directory_node* first_child = nullptr;  // null until the sub-directories are listed
    void* item = nullptr;                   // the node's item in the tree control
    char path[tree_path_size] = {};         // full path, always ending with a backslash
    char display_name[tree_path_size] = {};
};

// Makes a node for path and puts it at the head of parent's child list, or of drives when
// parent is null (a drive's path is upper-cased). A backslash is appended when missing.
// Null, with nothing changed, when the path (with its backslash) would not fit.
directory_node* add_directory_node(directory_node*& drives, directory_node* parent, const char* path);

// Frees a node list with all children and siblings, and sets the list head to null.
void free_directory_nodes(directory_node*& nodes);

// The path of a sub-directory name of parent_path (which ends with a backslash), with its own
// backslash, into child (tree_path_size bytes). False when the child could not be searched
// within a path buffer: its path, a backslash and "*.*" must fit in 259 characters. Names
// "." and ".." and empty names are refused too.
bool make_child_path(const char* parent_path, const char* name, char* child);

// The search pattern of a directory path (ending with a backslash): the path and "*.*".
// False when it would not fit in tree_path_size bytes.
bool make_search_pattern(const char* directory_path, char* pattern);

// What the system says of a drive root.
enum class drive_kind {
    fixed,
    removable,
    cd_rom,
    no_root_directory,
    other,  // unknown type, network, RAM disk
};

enum class drive_decision {
    keep,   // always listed
    drop,   // never listed
    probe,  // listed only when a search of its root works (finds an entry or "no more files")
};

drive_decision decide_drive(drive_kind kind);

// True when node_path is a prefix of target, compared without regard to ASCII case.
bool is_path_prefix(const char* node_path, const char* target);

// The node of target (which ends with a backslash), or the deepest listed ancestor of it:
// from the drive list, a node that is not a prefix of the target is passed over for its next
// sibling; a prefix becomes the candidate and, unless it is the target itself, its
// sub-directories are listed (list_children) and the walk goes on with its first child.
// Null when no drive is a prefix.
directory_node* find_target_node(directory_node* drives, const char* target,
                                 void (*list_children)(directory_node*, void*), void* context);

// What the OK button does with the typed text.
enum class typed_target_kind {
    invalid,     // empty or a lone backslash: "Invalid directory."
    too_long,    // the result with its backslash would not fit in 259 characters
    bare_drive,  // "C:" or "C:\": nothing to create
    directory,   // to be created when missing
};

// Trims the typed text in place (white space removed at both ends, inner runs made one blank)
// and removes one trailing backslash; says what the text is. The caller appends the backslash
// after creating the directory.
typed_target_kind check_typed_target(char* text);

}  // namespace zentrel
