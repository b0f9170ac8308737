/*
 * Holds the target dialog's tree of directory nodes and the path rules behind it.
 * add_directory_node builds nodes whose paths end with a backslash, and make_child_path and
 * make_search_pattern build the strings the dialog searches with, all within 259 characters.
 * find_target_node walks from the drive list down through matching prefixes, calling its callback
 * on each node before descending so that its children exist. check_typed_target trims the text
 * with normalize_spaces before judging it.
 */
#include "core/view/directory_tree.h"

#include <cstring>

#include "core/run/command_line_tokens.h"

namespace zentrel {

namespace {

constexpr std::size_t max_path_length = tree_path_size - 1;  // 259 characters
constexpr char search_suffix[] = "*.*";
constexpr std::size_t search_suffix_length = sizeof search_suffix - 1;

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ends_with_backslash(const char* text, std::size_t length) {
    return length > 0 && text[length - 1] == '\\';
}

}  // namespace

directory_node* add_directory_node(directory_node*& drives, directory_node* parent, const char* path) {
    const std::size_t length = std::strlen(path);
    // full_length counts the backslash still to be added: "c:" has length 2 and full_length 3, and
    // a drive made from it becomes "C:\".
    const std::size_t full_length = ends_with_backslash(path, length) ? length : length + 1;
    if (length == 0 || full_length > max_path_length) return nullptr;
    directory_node* node = new directory_node;
    std::memcpy(node->path, path, length);
    node->path[length] = 0;
    if (full_length != length) {
        node->path[length] = '\\';
        node->path[length + 1] = 0;
    }
    if (parent == nullptr) {
        for (std::size_t i = 0; i < full_length; ++i) node->path[i] = ascii_upper(node->path[i]);
    }
    node->parent = parent;
    directory_node*& head = parent != nullptr ? parent->first_child : drives;
    node->next_sibling = head;
    head = node;
    return node;
}

void free_directory_nodes(directory_node*& nodes) {
    // Siblings in a loop, children by recursion: the depth is bounded by the path length.
    while (nodes != nullptr) {
        directory_node* node = nodes;
        // The next sibling is read before the node is deleted; when the loop ends the caller's
        // head is null.
        nodes = node->next_sibling;
        free_directory_nodes(node->first_child);
        delete node;
    }
}

bool make_child_path(const char* parent_path, const char* name, char* child) {
    const std::size_t parent_length = std::strlen(parent_path);
    const std::size_t name_length = std::strlen(name);
    if (name_length == 0 || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (!ends_with_backslash(parent_path, parent_length)) return false;
    // The child is entered by searching "child\*.*": that must fit as well.
    if (parent_length + name_length + 1 + search_suffix_length > max_path_length) return false;
    std::memcpy(child, parent_path, parent_length);
    std::memcpy(child + parent_length, name, name_length);
    child[parent_length + name_length] = '\\';
    child[parent_length + name_length + 1] = 0;
    return true;
}

bool make_search_pattern(const char* directory_path, char* pattern) {
    const std::size_t length = std::strlen(directory_path);
    if (length + search_suffix_length > max_path_length) return false;
    std::memcpy(pattern, directory_path, length);
    std::memcpy(pattern + length, search_suffix, search_suffix_length + 1);
    return true;
}

drive_decision decide_drive(drive_kind kind) {
    switch (kind) {
    case drive_kind::fixed:
    case drive_kind::removable:
    case drive_kind::cd_rom:
        return drive_decision::keep;
    case drive_kind::no_root_directory:
        return drive_decision::drop;
    case drive_kind::other:
        return drive_decision::probe;
    }
    return drive_decision::probe;
}

bool is_path_prefix(const char* node_path, const char* target) {
    // The check of target's terminator stops the loop, so a node path longer than the target is no
    // prefix and target is never read past its end.
    for (std::size_t i = 0; node_path[i] != 0; ++i) {
        if (target[i] == 0 || ascii_lower(node_path[i]) != ascii_lower(target[i])) return false;
    }
    return true;
}

directory_node* find_target_node(directory_node* drives, const char* target,
                                 void (*list_children)(directory_node*, void*), void* context) {
    const std::size_t target_length = std::strlen(target);
    directory_node* candidate = nullptr;
    directory_node* node = drives;
    while (node != nullptr) {
        // Every node path ends with a backslash, so "C:\A\" is never taken as a prefix of
        // "C:\AB\"; the walk matches whole folder names.
        if (!is_path_prefix(node->path, target)) {
            node = node->next_sibling;
            continue;
        }
        candidate = node;
        // A prefix of the same length is the target itself. For "C:\A\B\", "C:\" and then "C:\A\"
        // become candidates and have their children listed; if no child of "C:\A\" matches, the
        // sibling loop ends with null and "C:\A\" is returned.
        if (std::strlen(node->path) == target_length) break;
        list_children(node, context);
        node = node->first_child;
    }
    return candidate;
}

typed_target_kind check_typed_target(char* text) {
    std::size_t length = normalize_spaces(text);
    if (length == 0 || std::strcmp(text, "\\") == 0) return typed_target_kind::invalid;
    // "C:\" and "C:" both come out as two characters. In the next check, length + 1 counts the
    // backslash the caller appends, so at most 258 characters remain.
    if (ends_with_backslash(text, length)) text[--length] = 0;
    if (length + 1 > max_path_length) return typed_target_kind::too_long;
    // Any two characters with ':' second count as a bare drive.
    if (length == 2 && text[1] == ':') return typed_target_kind::bare_drive;
    return typed_target_kind::directory;
}

}  // namespace zentrel
