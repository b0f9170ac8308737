#include "win32/dialogs/target_directory.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/view/directory_tree.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/target_directory_ids.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/path_functions.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

namespace {

constexpr INT_PTR result_ok = 1;
constexpr INT_PTR result_cancel = 2;

// The small-icon system image list, fetched once per process.
HIMAGELIST system_images = nullptr;
bool system_images_fetched = false;

// What the dialog works on while it is open. An exception raised inside the dialog procedure
// is carried out of the dialog instead of through the system's frames.
struct tree_dialog {
    HWND dialog = nullptr;
    HWND tree = nullptr;
    directory_node* drives = nullptr;
    bool suppress_selection = false;  // the next selection is the dialog's own preselection
    bool ended = false;               // OK or Cancel taken: the tree's last notifications are ignored
    int folder_icon = 0;              // icons of an ordinary folder, closed and open
    int open_folder_icon = 0;
    char target[tree_path_size] = {};  // the target shown and chosen, ending with a backslash
    std::exception_ptr failure;
};

void fetch_system_images() {
    if (system_images_fetched) return;
    system_images_fetched = true;
    // Any path that exists gives the list: the executable's own.
    char own_path[tree_path_size] = {};
    GetModuleFileNameA(nullptr, own_path, tree_path_size);
    SHFILEINFOA info{};
    system_images = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoA(own_path, 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

void set_text(HWND window, const char* ansi) {
    if (is_nt_platform()) {
        SetWindowTextW(window, ansi_to_wide(ansi).c_str());
    } else {
        SetWindowTextA(window, ansi);
    }
}

// The small icon index of a path as the shell gives it (open: the open-folder icon); with
// by_attributes the path need not exist and the icon is that of any directory.
int shell_icon(const char* path, bool open, bool by_attributes) {
    SHFILEINFOA info{};
    UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON;
    if (open) flags |= SHGFI_OPENICON;
    if (by_attributes) flags |= SHGFI_USEFILEATTRIBUTES;
    if (SHGetFileInfoA(path, FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, flags) == 0) return 0;
    return info.iIcon;
}

void shell_display_name(const char* path, char* name) {
    SHFILEINFOA info{};
    if (SHGetFileInfoA(path, 0, &info, sizeof info, SHGFI_DISPLAYNAME) != 0 && info.szDisplayName[0] != 0) {
        std::memcpy(name, info.szDisplayName, tree_path_size);
        name[tree_path_size - 1] = 0;
    } else {
        std::memcpy(name, path, tree_path_size);
    }
}

// A search handle that is closed however the listing ends.
class search_handle {
public:
    search_handle(const char* pattern, WIN32_FIND_DATAA* entry) : handle_(FindFirstFileA(pattern, entry)) {}
    ~search_handle() {
        if (valid()) FindClose(handle_);
    }
    search_handle(const search_handle&) = delete;
    search_handle& operator=(const search_handle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// True when a search of "path*.*" (path ends with a backslash) finds something or only runs
// out of entries: the directory can be entered.
bool can_enter(const char* path) {
    char pattern[tree_path_size];
    if (!make_search_pattern(path, pattern)) return false;
    WIN32_FIND_DATAA entry;
    search_handle search(pattern, &entry);
    return search.valid() || GetLastError() == ERROR_NO_MORE_FILES;
}

bool is_listed_directory(const WIN32_FIND_DATAA& entry) {
    const DWORD attributes = entry.dwFileAttributes;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) return false;
    return std::strcmp(entry.cFileName, ".") != 0 && std::strcmp(entry.cFileName, "..") != 0;
}

HTREEITEM insert_item(tree_dialog& state, directory_node* node, int icon, int open_icon) {
    const bool is_drive = node->parent == nullptr;
    std::wstring wide = ansi_to_wide(node->display_name);
    TVINSERTSTRUCTW insert{};
    insert.hParent = is_drive ? TVI_ROOT : static_cast<HTREEITEM>(node->parent->item);
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_CHILDREN;
    insert.item.iImage = icon;
    insert.item.iSelectedImage = open_icon;
    insert.item.lParam = reinterpret_cast<LPARAM>(node);
    insert.item.cChildren = 1;  // every new item shows an expand button until it is listed
    if (is_nt_platform()) {
        insert.item.pszText = &wide[0];
        return reinterpret_cast<HTREEITEM>(SendMessageW(state.tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    }
    TVINSERTSTRUCTA narrow{};
    narrow.hParent = insert.hParent;
    narrow.hInsertAfter = insert.hInsertAfter;
    std::memcpy(&narrow.item, &insert.item, sizeof narrow.item);
    narrow.item.pszText = node->display_name;
    return reinterpret_cast<HTREEITEM>(SendMessageA(state.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&narrow)));
}

// Drops the node at the head of its list again (its item could not be inserted).
void drop_head_node(tree_dialog& state, directory_node* node) {
    directory_node*& head = node->parent != nullptr ? node->parent->first_child : state.drives;
    head = node->next_sibling;
    node->next_sibling = nullptr;
    free_directory_nodes(node);
}

void list_sub_directories(tree_dialog& state, directory_node* node);

// A drive: its shell name and icons.
void add_drive(tree_dialog& state, const char* root, bool list_now) {
    directory_node* node = add_directory_node(state.drives, nullptr, root);
    if (node == nullptr) return;
    shell_display_name(node->path, node->display_name);
    node->item = insert_item(state, node, shell_icon(node->path, false, false), shell_icon(node->path, true, false));
    if (node->item == nullptr) {
        drop_head_node(state, node);
        return;
    }
    if (list_now) list_sub_directories(state, node);
}

// A sub-directory: its own name and the icons of an ordinary folder, so that a folder of
// thousands of entries costs no shell query per entry.
void add_sub_directory(tree_dialog& state, directory_node* parent, const char* path, const char* name) {
    directory_node* node = add_directory_node(state.drives, parent, path);
    if (node == nullptr) return;
    std::strncpy(node->display_name, name, tree_path_size - 1);
    node->item = insert_item(state, node, state.folder_icon, state.open_folder_icon);
    if (node->item == nullptr) drop_head_node(state, node);
}

void set_child_count(tree_dialog& state, directory_node* node) {
    TVITEMW item{};
    item.mask = TVIF_CHILDREN;
    item.hItem = static_cast<HTREEITEM>(node->item);
    item.cChildren = node->first_child != nullptr ? 1 : 0;
    SendMessageW(state.tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

// The names of the enterable, visible sub-directories of a directory, sorted as the tree
// would sort them. A search that cannot start gives nothing (false); a search that fails on
// the way ends the run.
bool read_sub_directories(const char* path, std::vector<std::string>& names) {
    char pattern[tree_path_size];
    if (!make_search_pattern(path, pattern)) return false;
    WIN32_FIND_DATAA entry;
    search_handle search(pattern, &entry);
    if (!search.valid()) return false;
    char child[tree_path_size];
    do {
        if (is_listed_directory(entry) && make_child_path(path, entry.cFileName, child) && can_enter(child)) {
            names.emplace_back(entry.cFileName);
        }
    } while (FindNextFileA(search.get(), &entry));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) throw fatal_failure{MSG_SYSTEM_ERROR, true, static_cast<std::int32_t>(error)};
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) < 0; });
    return true;
}

// Lists a node's sub-directories once (a node with children is left alone) and sets its
// expand button to what it found.
void list_sub_directories(tree_dialog& state, directory_node* node) {
    if (node->first_child != nullptr) return;
    std::vector<std::string> names;
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(32514)));  // IDC_WAIT
    const bool listed = read_sub_directories(node->path, names);
    if (listed) {
        SendMessageW(state.tree, WM_SETREDRAW, FALSE, 0);
        char child[tree_path_size];
        for (const std::string& name : names) {
            if (make_child_path(node->path, name.c_str(), child)) add_sub_directory(state, node, child, name.c_str());
        }
        set_child_count(state, node);
        SendMessageW(state.tree, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(state.tree, nullptr, TRUE);
    }
    SetCursor(previous);
}

void list_sub_directories_callback(directory_node* node, void* context) {
    list_sub_directories(*static_cast<tree_dialog*>(context), node);
}

drive_kind kind_of_drive(const char* root) {
    switch (GetDriveTypeA(root)) {
    case DRIVE_FIXED:
        return drive_kind::fixed;
    case DRIVE_REMOVABLE:
        return drive_kind::removable;
    case DRIVE_CDROM:
        return drive_kind::cd_rom;
    case DRIVE_NO_ROOT_DIR:
        return drive_kind::no_root_directory;
    default:
        return drive_kind::other;
    }
}

// The local memory block with the logical drive roots, freed however the listing ends.
class drive_strings {
public:
    drive_strings() {
        const DWORD needed = GetLogicalDriveStringsA(0, nullptr);
        if (needed == 0) throw sys_error{static_cast<std::int32_t>(GetLastError())};
        size_ = needed + 2;  // room for the double terminator even if the list grows
        block_ = static_cast<char*>(LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size_));
        if (block_ == nullptr) throw sys_error{static_cast<std::int32_t>(E_OUTOFMEMORY)};
        const DWORD written = GetLogicalDriveStringsA(static_cast<DWORD>(size_ - 2), block_);
        if (written == 0 || written > size_ - 2) {
            std::memset(block_, 0, size_);
        }
    }
    ~drive_strings() { LocalFree(block_); }
    drive_strings(const drive_strings&) = delete;
    drive_strings& operator=(const drive_strings&) = delete;

    // The roots in order: each ends at its terminator, the list at an empty string.
    template <typename Visit>
    void for_each(Visit visit) const {
        std::size_t offset = 0;
        while (offset < size_ && block_[offset] != 0) {
            const char* root = block_ + offset;
            const std::size_t length = strnlen(root, size_ - offset);
            if (offset + length >= size_) break;
            visit(root);
            offset += length + 1;
        }
    }

private:
    char* block_ = nullptr;
    std::size_t size_ = 0;
};

void list_drives(tree_dialog& state) {
    SendMessageW(state.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(system_images));
    state.folder_icon = shell_icon("folder", false, true);
    state.open_folder_icon = shell_icon("folder", true, true);
    drive_strings roots;
    roots.for_each([&](const char* root) {
        const drive_kind kind = kind_of_drive(root);
        const drive_decision decision = decide_drive(kind);
        if (decision == drive_decision::drop) return;
        if (decision == drive_decision::probe && !can_enter(root)) return;
        add_drive(state, root, kind == drive_kind::fixed);
    });
}

// Shows the target in the edit box and enables OK.
void show_target(tree_dialog& state) {
    set_text(GetDlgItem(state.dialog, IDC_TARGET_EDIT), state.target);
    EnableWindow(GetDlgItem(state.dialog, IDOK), TRUE);
}

// Selects the node of the current target when the target lies on a fixed drive. The
// selection does not change the target (the node's path may be spelled differently).
void preselect_target(tree_dialog& state) {
    const char* target = state.target;
    if (target[0] == 0 || target[1] != ':') return;
    const char root[] = {target[0], ':', '\\', 0};
    if (GetDriveTypeA(root) != DRIVE_FIXED) return;
    directory_node* node = find_target_node(state.drives, target, list_sub_directories_callback, &state);
    if (node == nullptr) return;
    state.suppress_selection = true;
    SendMessageW(state.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node->item));
    // Selecting an item that is already selected sends no notification: the flag is cleared
    // and the target shown here either way.
    state.suppress_selection = false;
    show_target(state);
}

void initialise(tree_dialog& state) {
    state.tree = GetDlgItem(state.dialog, IDC_TARGET_TREE);
    SendDlgItemMessageW(state.dialog, IDC_TARGET_EDIT, EM_LIMITTEXT, tree_path_size - 1, 0);
    list_drives(state);
    preselect_target(state);
    bring_to_front(state.dialog);
}

directory_node* node_of(LPARAM lparam) {
    const NMTREEVIEWW* change = reinterpret_cast<const NMTREEVIEWW*>(lparam);
    return reinterpret_cast<directory_node*>(change->itemNew.lParam);
}

// The node's sub-directories, and one level ahead theirs, so that the children's expand
// buttons are right before they are opened.
void on_expanding(tree_dialog& state, LPARAM lparam) {
    const NMTREEVIEWW* change = reinterpret_cast<const NMTREEVIEWW*>(lparam);
    if ((change->action & TVE_EXPAND) == 0) return;
    directory_node* node = node_of(lparam);
    if (node == nullptr) return;
    list_sub_directories(state, node);
    for (directory_node* child = node->first_child; child != nullptr; child = child->next_sibling) {
        list_sub_directories(state, child);
    }
}

void on_selection_changed(tree_dialog& state, LPARAM lparam) {
    directory_node* node = node_of(lparam);
    if (state.suppress_selection) {
        state.suppress_selection = false;
    } else if (node != nullptr) {
        std::memcpy(state.target, node->path, tree_path_size);
    }
    show_target(state);
}

// Handles the tree's notifications; true when the message was one of them.
bool on_notify(tree_dialog& state, LPARAM lparam) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
    if (state.ended || header->hwndFrom != state.tree) return false;
    switch (header->code) {
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW:
        on_expanding(state, lparam);
        SetWindowLongPtrW(state.dialog, DWLP_MSGRESULT, FALSE);  // the expansion is allowed
        return true;
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW:
        on_selection_changed(state, lparam);
        return true;
    default:
        return false;
    }
}

[[noreturn]] void fail_with_system_text(DWORD error) {
    throw fatal_failure{MSG_SYSTEM_ERROR, true, static_cast<std::int32_t>(error)};
}

bool exists(const char* path) {
    return path_exists(ansi_to_wide(path).c_str());
}

// Creates a directory with all its missing parents, outermost first: a path that is empty,
// a bare drive, or exists already needs nothing. False with the system's last error when a
// directory cannot be created.
bool create_with_parents(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    if (path.empty() || path.back() == ':' || exists(path.c_str())) return true;
    // The parent ends at the last backslash; trail bytes of double-byte characters are no
    // separators.
    std::size_t separator = std::string::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i]))) {
            ++i;
        } else if (path[i] == '\\' || (path[i] == ':' && i == 1)) {
            separator = i;
        }
    }
    if (separator != std::string::npos) {
        const std::string parent = path.substr(0, separator + 1);
        if (!create_with_parents(parent)) return false;
    }
    return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

// Ends the dialog. The tree may still report a selection change while its items are
// destroyed; that must not replace the target just taken.
void end_dialog(tree_dialog& state, INT_PTR result) {
    state.ended = true;
    EndDialog(state.dialog, result);
}

// OK: the typed path, checked, created when missing, and kept with its backslash.
void on_ok(tree_dialog& state) {
    HWND edit = GetDlgItem(state.dialog, IDC_TARGET_EDIT);
    if (GetWindowTextLengthA(edit) > static_cast<int>(tree_path_size - 1)) fail_with_system_text(ERROR_FILENAME_EXCED_RANGE);
    char text[tree_path_size] = {};
    GetWindowTextA(edit, text, static_cast<int>(tree_path_size));
    switch (check_typed_target(text)) {
    case typed_target_kind::invalid:
        fail(MSG_INVALID_DIRECTORY);
    case typed_target_kind::too_long:
        fail_with_system_text(ERROR_FILENAME_EXCED_RANGE);
    case typed_target_kind::bare_drive:
        break;
    case typed_target_kind::directory:
        if (!create_with_parents(text)) fail_with_system_text(GetLastError());
        break;
    }
    std::strcpy(state.target, text);
    set_trailing_backslash(state.target, tree_path_size, true);
    end_dialog(state, result_ok);
}

INT_PTR handle_message(tree_dialog& state, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        initialise(state);
        return TRUE;
    case WM_NOTIFY:
        return on_notify(state, lparam) ? TRUE : FALSE;
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK) {
            on_ok(state);
        } else if (LOWORD(wparam) == IDCANCEL) {
            end_dialog(state, result_cancel);
        }
        return TRUE;
    case WM_CLOSE:
        end_dialog(state, result_cancel);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK dialog_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        reinterpret_cast<tree_dialog*>(lparam)->dialog = dialog;
    }
    tree_dialog* state = reinterpret_cast<tree_dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (state == nullptr) return FALSE;
    try {
        return handle_message(*state, message, wparam, lparam);
    } catch (...) {
        state->failure = std::current_exception();
        end_dialog(*state, 0);
        return TRUE;
    }
}

}  // namespace

bool choose_target_directory(const char* current, char (&chosen)[path_buffer_size]) {
    fetch_system_images();
    tree_dialog state;
    // The current directory is the default; one that cannot be had, or has no room for its
    // backslash, leaves the target empty: nothing is preselected and the user chooses.
    lstrcpynA(state.target, current != nullptr ? current : "", tree_path_size);
    if (state.target[0] == 0) {
        const DWORD length = GetCurrentDirectoryA(tree_path_size, state.target);
        if (length == 0 || length >= tree_path_size) state.target[0] = 0;
    }
    if (!set_trailing_backslash(state.target, tree_path_size, true)) state.target[0] = 0;

    const LPARAM parameter = reinterpret_cast<LPARAM>(&state);
    const INT_PTR result = run_modal_dialog(IDD_TARGET_DIRECTORY, dialog_procedure, parameter);
    const DWORD error = GetLastError();
    free_directory_nodes(state.drives);
    if (state.failure) std::rethrow_exception(state.failure);
    if (result == -1) throw sys_error{error != 0 ? static_cast<std::int32_t>(error) : static_cast<std::int32_t>(E_FAIL)};
    if (result != result_ok) return false;
    std::memcpy(chosen, state.target, sizeof chosen);
    return true;
}

}  // namespace zentrel
