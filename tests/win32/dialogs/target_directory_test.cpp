// The target directory dialog in-process: the real template from this program's resources,
// run by choose_target_directory on the main thread and worked by a second thread that reads
// and drives the tree as a user would (keyboard expansion, selection, the edit box, buttons).
#include "win32/dialogs/target_directory.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/dialogs/target_directory_ids.h"
#include "win32/run/run_sequence.h"
#include "tests/win32/scratch_folder.h"
#include "tests/win32/test_thread.h"

namespace zentrel {
namespace {

using testing_support::narrow;
using testing_support::scratch_folder;
using testing_support::test_thread;

const wchar_t dialog_caption[] = L"Select Target Directory";

// The target as a run keeps it: the dialog starts from it and OK replaces it; Cancel is the
// run's "Operation aborted." (E_ABORT).
char target_dir[path_buffer_size];

void choose_target_directory() {
    char chosen[path_buffer_size];
    if (!zentrel::choose_target_directory(target_dir, chosen)) throw sys_error{static_cast<std::int32_t>(0x80004004u)};
    std::memcpy(target_dir, chosen, sizeof target_dir);
}

BOOL CALLBACK find_dialog_window(HWND window, LPARAM result) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::wcscmp(caption, dialog_caption) == 0) {
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
    }
    return TRUE;
}

HWND find_dialog() {
    HWND found = nullptr;
    EnumWindows(find_dialog_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Runs script on a second thread once the dialog is shown (at most 20 s), while the calling
// thread runs the dialog; the dialog is cancelled if the script leaves it open.
class dialog_worker {
public:
    explicit dialog_worker(std::function<void(HWND)> script)
        : thread_([this, script] {
              HWND dialog = nullptr;
              for (int i = 0; i < 2000 && dialog == nullptr && !stop_; ++i) {
                  dialog = find_dialog();
                  if (dialog == nullptr) Sleep(10);
              }
              if (dialog == nullptr) return;
              found_ = true;
              script(dialog);
              if (IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
          }) {}
    ~dialog_worker() { stop_ = true; }  // thread_ then waits for the script
    bool found() const { return found_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> found_{false};
    test_thread thread_;
};

struct tree_item {
    HTREEITEM handle = nullptr;
    std::wstring text;
    int children = 0;
};

tree_item read_item(HWND tree, HTREEITEM handle) {
    wchar_t text[300] = {};
    TVITEMW item{};
    item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_HANDLE;
    item.hItem = handle;
    item.pszText = text;
    item.cchTextMax = 300;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return {handle, text, item.cChildren};
}

std::vector<tree_item> children_of(HWND tree, HTREEITEM parent) {
    std::vector<tree_item> items;
    HTREEITEM child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
    while (child != nullptr) {
        items.push_back(read_item(tree, child));
        child = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)));
    }
    return items;
}

HTREEITEM selected_item(HWND tree) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

void select_item(HWND tree, HTREEITEM item) {
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
}

// The "+" key on the selected item: an expansion as the user makes it, with its notification.
void expand_selected(HWND tree) {
    SendMessageW(tree, WM_KEYDOWN, VK_ADD, 0);
    SendMessageW(tree, WM_KEYUP, VK_ADD, 0);
}

std::string edit_text(HWND dialog) {
    char text[300] = {};
    GetDlgItemTextA(dialog, IDC_TARGET_EDIT, text, 300);
    return text;
}

void click(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

class target_directory_test : public ::testing::Test {
protected:
    void SetUp() override {
        instance = GetModuleHandleW(nullptr);  // the template is linked in
        initialise_common_controls();
        target_dir[0] = 0;
        GetCurrentDirectoryW(MAX_PATH, previous_directory_);
        folder_ansi_ = narrow(folder_.path().wstring());
    }
    void TearDown() override {
        SetCurrentDirectoryW(previous_directory_);
        target_dir[0] = 0;
    }

    scratch_folder folder_;
    std::string folder_ansi_;
    wchar_t previous_directory_[MAX_PATH] = {};
};

// The current directory is preselected (its name is the selected item, the edit box shows it
// and OK is enabled); its visible, enterable sub-directories are listed sorted, empty ones
// without an expand button, hidden and system ones and those whose path would not fit are
// left out; selecting a folder makes it the target.
TEST_F(target_directory_test, tree_lists_enterable_folders_and_selection_sets_target) {
    const std::wstring base = folder_.path().wstring();
    CreateDirectoryW((base + L"\\plain").c_str(), nullptr);
    CreateDirectoryW((base + L"\\plain\\inner").c_str(), nullptr);
    CreateDirectoryW((base + L"\\empty").c_str(), nullptr);
    testing_support::write_host_file(base + L"\\empty\\file.txt", "not a folder");
    testing_support::write_host_file(base + L"\\file.txt", "not a folder");
    CreateDirectoryW((base + L"\\Zeta").c_str(), nullptr);
    CreateDirectoryW((base + L"\\hidden").c_str(), nullptr);
    SetFileAttributesW((base + L"\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    CreateDirectoryW((base + L"\\system").c_str(), nullptr);
    SetFileAttributesW((base + L"\\system").c_str(), FILE_ATTRIBUTE_SYSTEM);
    // A child is listed when "<folder>\<name>\*.*" fits in 259 characters.
    const std::size_t longest = 259 - folder_ansi_.size() - 1 - 1 - 3;
    ASSERT_LE(longest, 255u);
    const std::wstring fits(longest, L'm');
    const std::wstring too_long(longest + 1, L'n');
    ASSERT_TRUE(CreateDirectoryW((base + L"\\" + fits).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((base + L"\\" + too_long).c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(base.c_str()));

    std::wstring selected_name;
    std::string edit_at_start, edit_after_selection;
    bool ok_enabled = false;
    std::vector<tree_item> children;
    dialog_worker worker([&](HWND dialog) {
        HWND tree = GetDlgItem(dialog, IDC_TARGET_TREE);
        edit_at_start = edit_text(dialog);
        ok_enabled = IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE;
        HTREEITEM current = selected_item(tree);
        if (current == nullptr) return;
        selected_name = read_item(tree, current).text;
        expand_selected(tree);
        children = children_of(tree, current);
        for (const tree_item& child : children) {
            if (child.text == L"plain") select_item(tree, child.handle);
        }
        edit_after_selection = edit_text(dialog);
        click(dialog, IDOK);
    });
    choose_target_directory();

    ASSERT_TRUE(worker.found());
    EXPECT_EQ(edit_at_start, folder_ansi_ + "\\");
    EXPECT_TRUE(ok_enabled);
    EXPECT_EQ(selected_name, folder_.path().filename().wstring());
    std::vector<std::wstring> names;
    for (const tree_item& child : children) names.push_back(child.text);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"empty", fits, L"plain", L"Zeta"}));
    for (const tree_item& child : children) {
        EXPECT_EQ(child.children, child.text == L"plain" ? 1 : 0) << narrow(child.text);
    }
    EXPECT_EQ(edit_after_selection, folder_ansi_ + "\\plain\\");
    EXPECT_EQ(std::string(target_dir), folder_ansi_ + "\\plain\\");
}

// A typed path is trimmed, created with every missing level and ends with one backslash.
TEST_F(target_directory_test, typed_path_is_created_with_its_parents) {
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().wstring().c_str()));
    const std::string typed = folder_ansi_ + "\\one\\two\\three";
    dialog_worker worker([&](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_TARGET_EDIT, ("  " + typed + "\\ ").c_str());
        click(dialog, IDOK);
    });
    choose_target_directory();
    ASSERT_TRUE(worker.found());
    EXPECT_EQ(std::string(target_dir), typed + "\\");
    EXPECT_TRUE(testing_support::is_host_directory(folder_ / L"one\\two\\three"));
}

// Cancel raises E_ABORT; nothing typed is created.
TEST_F(target_directory_test, cancel_raises_abort) {
    ASSERT_TRUE(SetCurrentDirectoryW(folder_.path().wstring().c_str()));
    dialog_worker worker([&](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_TARGET_EDIT, (folder_ansi_ + "\\never").c_str());
        click(dialog, IDCANCEL);
    });
    std::int32_t code = 0;
    try {
        choose_target_directory();
    } catch (const sys_error& error) {
        code = error.code;
    }
    ASSERT_TRUE(worker.found());
    EXPECT_EQ(static_cast<std::uint32_t>(code), 0x80004004u);
    EXPECT_FALSE(testing_support::is_host_directory(folder_ / L"never"));
}

}  // namespace
}  // namespace zentrel
