// The window-free rules of the target directory dialog: node lists, child paths at the edge
// of the path buffer, which drives are listed, the walk to the current target, and what a
// typed target becomes.
#include "core/view/directory_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zentrel {
namespace {

// A list of nodes freed at the end of each test.
struct node_list {
    // Head of the drive list; the destructor frees it so each test releases its nodes even when an
    // assertion ends the test early.
    directory_node* drives = nullptr;
    ~node_list() { free_directory_nodes(drives); }
};

// Follows next_sibling from the given node and collects each path in list order, so it reads the
// drive list and a node's first_child list alike.
std::vector<std::string> paths_of(const directory_node* nodes) {
    std::vector<std::string> paths;
    for (; nodes != nullptr; nodes = nodes->next_sibling) paths.emplace_back(nodes->path);
    return paths;
}

TEST(directory_tree_test, nodes_go_to_the_head_of_their_list) {
    node_list list;
    // A null parent adds a drive: "d:" is stored as "D:\\", upper-cased with its backslash added,
    // and each new node goes in front, which puts D before C.
    directory_node* c = add_directory_node(list.drives, nullptr, "c:\\");
    directory_node* d = add_directory_node(list.drives, nullptr, "d:");
    ASSERT_NE(c, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(paths_of(list.drives), (std::vector<std::string>{"D:\\", "C:\\"}));

    // With a parent the node joins that parent's first_child list, again newest first, and
    // "C:\\alpha" gains its trailing backslash while "C:\\beta\\" keeps the one it has.
    directory_node* a = add_directory_node(list.drives, c, "C:\\alpha");
    directory_node* b = add_directory_node(list.drives, c, "C:\\beta\\");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->parent, c);
    EXPECT_EQ(paths_of(c->first_child), (std::vector<std::string>{"C:\\beta\\", "C:\\alpha\\"}));
    EXPECT_EQ(paths_of(list.drives), (std::vector<std::string>{"D:\\", "C:\\"})) << "children stay out of the drive list";

    // Only drives are upper-cased.
    directory_node* lower = add_directory_node(list.drives, a, "C:\\alpha\\mixed Case");
    ASSERT_NE(lower, nullptr);
    EXPECT_STREQ(lower->path, "C:\\alpha\\mixed Case\\");

    // Freeing is expected to clear the head, so the destructor of list later passes a null head.
    free_directory_nodes(list.drives);
    EXPECT_EQ(list.drives, nullptr);
}

// The limit is a 259-character path plus terminator: 258 characters gain a backslash and fit, 259
// would need 260 and are refused, whether or not the backslash is already typed; an empty path is
// refused too.
TEST(directory_tree_test, node_paths_must_fit_with_their_backslash) {
    node_list list;
    directory_node* drive = add_directory_node(list.drives, nullptr, "C:\\");
    const std::string fits = "C:\\" + std::string(255, 'a');   // 258 characters and the backslash
    const std::string too_long = fits + "b";                    // 260 with the backslash
    EXPECT_NE(add_directory_node(list.drives, drive, fits.c_str()), nullptr);
    EXPECT_EQ(add_directory_node(list.drives, drive, too_long.c_str()), nullptr);
    EXPECT_EQ(add_directory_node(list.drives, drive, (too_long + "\\").c_str()), nullptr);
    EXPECT_EQ(add_directory_node(list.drives, drive, ""), nullptr);
    // Only the first of the four additions is expected to make a child.
    EXPECT_EQ(paths_of(drive->first_child).size(), 1u);
}

struct child_case {
    std::string parent;
    std::string name;
    bool made;
    std::string child;
};

// Besides refusing ".", ".." and empty names and a parent without its backslash, a child path is
// only made while "*.*" can still follow it: 250 + "12345" + backslash is 256, plus 3 is 259,
// while a sixth character would reach 260.
TEST(directory_tree_test, child_paths_leave_room_for_their_search) {
    const std::string parent_250 = "C:\\" + std::string(246, 'p') + "\\";  // 250 characters
    const std::vector<child_case> cases = {
        {"C:\\", "Program Files", true, "C:\\Program Files\\"},
        {"C:\\a\\", "b", true, "C:\\a\\b\\"},
        {"C:\\a\\", ".", false, ""},
        {"C:\\a\\", "..", false, ""},
        {"C:\\a\\", "", false, ""},
        {"C:\\a", "b", false, ""},  // a parent path always ends with a backslash
        // 250 + 5 + backslash + "*.*" = 259: the child's search still fits.
        {parent_250, "12345", true, parent_250 + "12345\\"},
        {parent_250, "123456", false, ""},
    };
    for (const child_case& c : cases) {
        char child[tree_path_size] = "unchanged";
        EXPECT_EQ(make_child_path(c.parent.c_str(), c.name.c_str(), child), c.made) << c.parent << " + " << c.name;
        if (c.made) {
            EXPECT_EQ(std::string(child), c.child);
        }
    }
}

// The pattern is the directory path with "*.*" appended: "C:\\" + 252 + "\\" is 256 characters and
// gives 259, while a path of 257 characters would need 260 and is refused.
TEST(directory_tree_test, search_patterns_fit_the_path_buffer) {
    char pattern[tree_path_size];
    ASSERT_TRUE(make_search_pattern("C:\\", pattern));
    EXPECT_STREQ(pattern, "C:\\*.*");
    const std::string longest = "C:\\" + std::string(252, 'x') + "\\";  // 256 + 3 = 259
    ASSERT_TRUE(make_search_pattern(longest.c_str(), pattern));
    EXPECT_EQ(std::strlen(pattern), 259u);
    EXPECT_FALSE(make_search_pattern((longest.substr(0, 255) + "y\\").c_str(), pattern));
}

// Fixed, removable and CD-ROM drives are kept, a drive without a root directory is dropped, and
// every other kind is left to a probe.
TEST(directory_tree_test, drives_are_kept_by_their_kind) {
    EXPECT_EQ(decide_drive(drive_kind::fixed), drive_decision::keep);
    EXPECT_EQ(decide_drive(drive_kind::removable), drive_decision::keep);
    EXPECT_EQ(decide_drive(drive_kind::cd_rom), drive_decision::keep);
    EXPECT_EQ(decide_drive(drive_kind::no_root_directory), drive_decision::drop);
    EXPECT_EQ(decide_drive(drive_kind::other), drive_decision::probe);
}

// Case is ignored, equal paths count as a prefix, a longer path is never a prefix of a shorter
// one, and since both sides end in a backslash "C:\\foo\\" does not match "C:\\foobar\\".
TEST(directory_tree_test, prefixes_compare_whole_components_without_case) {
    EXPECT_TRUE(is_path_prefix("C:\\", "c:\\work\\"));
    EXPECT_TRUE(is_path_prefix("C:\\Work\\", "c:\\work\\sub\\"));
    EXPECT_TRUE(is_path_prefix("C:\\work\\", "C:\\work\\"));
    EXPECT_FALSE(is_path_prefix("C:\\foo\\", "C:\\foobar\\"));
    EXPECT_FALSE(is_path_prefix("C:\\work\\sub\\", "C:\\work\\"));
    EXPECT_FALSE(is_path_prefix("D:\\", "C:\\work\\"));
}

// A file system for the walk: each directory path lists its sub-directory names.
struct fake_folders {
    // Keyed by full directory paths ending in a backslash, as node paths are stored; a path not in
    // the map has no sub-directories.
    std::map<std::string, std::vector<std::string>> children;
    std::vector<std::string> listed;  // the order in which nodes were listed
    // Lets the listing callback add nodes into the same list the test frees.
    node_list* list = nullptr;
};

// Passed to find_target_node as its listing callback; every call is recorded, but children are
// added only the first time a node is listed, so a node already holding children is not filled
// twice.
void list_fake(directory_node* node, void* context) {
    fake_folders& folders = *static_cast<fake_folders*>(context);
    folders.listed.emplace_back(node->path);
    if (node->first_child != nullptr) return;
    // operator[] yields an empty list for unknown paths, so such nodes get no children.
    for (const std::string& name : folders.children[node->path]) {
        char child[tree_path_size];
        if (make_child_path(node->path, name.c_str(), child)) add_directory_node(folders.list->drives, node, child);
    }
}

// The walk lists each ancestor on the way down but not the node it stops at: for
// "C:\\apps\\tool\\" it lists C and apps, then returns tool. A missing or partly matching
// component such as "toolbox" stops at the deepest existing node, and a drive not in the list or a
// "\\\\server" path gives null with nothing listed.
TEST(directory_tree_test, walk_finds_the_target_or_its_deepest_ancestor) {
    struct walk_case {
        std::string target;
        std::string found;                  // empty: none
        std::vector<std::string> listed;    // nodes listed on the way
    };
    const std::vector<walk_case> cases = {
        {"C:\\apps\\tool\\", "C:\\apps\\tool\\", {"C:\\", "C:\\apps\\"}},
        {"c:\\APPS\\", "C:\\apps\\", {"C:\\"}},
        {"C:\\", "C:\\", {}},
        {"C:\\apps\\missing\\deeper\\", "C:\\apps\\", {"C:\\", "C:\\apps\\"}},
        {"C:\\apps\\toolbox\\", "C:\\apps\\", {"C:\\", "C:\\apps\\"}},
        {"E:\\data\\", "E:\\data\\", {"E:\\"}},
        {"F:\\x\\", "", {}},
        {"\\\\server\\share\\", "", {}},
    };
    for (const walk_case& c : cases) {
        // A fresh list and file system per case keep children and the listing record from leaking
        // between cases.
        node_list list;
        fake_folders folders;
        folders.list = &list;
        folders.children = {{"C:\\", {"apps", "users"}}, {"C:\\apps\\", {"tool", "other"}}, {"E:\\", {"data"}}};
        add_directory_node(list.drives, nullptr, "C:\\");
        add_directory_node(list.drives, nullptr, "D:\\");
        add_directory_node(list.drives, nullptr, "E:\\");
        // The context pointer is handed back to list_fake as its void* argument.
        directory_node* found = find_target_node(list.drives, c.target.c_str(), list_fake, &folders);
        EXPECT_EQ(found != nullptr ? std::string(found->path) : std::string(), c.found) << c.target;
        EXPECT_EQ(folders.listed, c.listed) << c.target;
    }
}

struct typed_case {
    std::string typed;
    typed_target_kind kind;
    std::string result;  // the text afterwards, for the kinds that go on
};

// The text is edited in place: outer whitespace goes, inner runs of spaces and tabs become one
// space, and one trailing backslash is dropped. A lone backslash or blank text is invalid, a drive
// letter with colon is a bare drive, and 258 characters is the longest directory, since its
// backslash then makes 259.
TEST(directory_tree_test, typed_targets_are_trimmed_and_classified) {
    const std::string long_258 = "C:\\" + std::string(255, 'a');
    const std::vector<typed_case> cases = {
        {"", typed_target_kind::invalid, ""},
        {"  \t ", typed_target_kind::invalid, ""},
        {"\\", typed_target_kind::invalid, ""},
        {" \\ ", typed_target_kind::invalid, ""},
        {"C:", typed_target_kind::bare_drive, "C:"},
        {" d:\\ ", typed_target_kind::bare_drive, "d:"},
        {"C:\\a\\b\\", typed_target_kind::directory, "C:\\a\\b"},
        {"C:\\a\\b", typed_target_kind::directory, "C:\\a\\b"},
        {"  C:\\my   files\t\\x  ", typed_target_kind::directory, "C:\\my files \\x"},
        {"relative", typed_target_kind::directory, "relative"},
        {"C:a", typed_target_kind::directory, "C:a"},
        {"\\\\", typed_target_kind::directory, "\\"},
        {long_258, typed_target_kind::directory, long_258},
        {long_258 + "\\", typed_target_kind::directory, long_258},
        {long_258 + "a", typed_target_kind::too_long, ""},  // no room for its backslash
    };
    for (const typed_case& c : cases) {
        // Zero-filled so the copied text is terminated without copying the terminator; the size
        // check keeps room for it.
        char text[tree_path_size] = {};
        ASSERT_LT(c.typed.size(), tree_path_size);
        std::memcpy(text, c.typed.c_str(), c.typed.size());
        EXPECT_EQ(check_typed_target(text), c.kind) << '"' << c.typed << '"';
        // The text is only compared for the kinds that carry on; for the others its content is not
        // checked.
        if (c.kind == typed_target_kind::directory || c.kind == typed_target_kind::bare_drive) {
            EXPECT_EQ(std::string(text), c.result) << '"' << c.typed << '"';
        }
    }
}

}  // namespace
}  // namespace zentrel
