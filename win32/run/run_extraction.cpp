#include "win32/run/run_extraction.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "core/base/errors.h"
#include "win32/dialogs/comment_viewer.h"
#include "win32/dialogs/overwrite_prompt.h"
#include "win32/dialogs/progress_dialog.h"
#include "win32/dialogs/screen_windows.h"
#include "win32/dialogs/target_directory.h"
#include "win32/objects/picture_objects.h"
#include "win32/objects/uninstall_registration.h"
#include "win32/platform/directory_ids.h"
#include "win32/platform/shell_link.h"
#include "win32/platform/text_conversion.h"
#include "win32/platform/wide_string.h"
#include "win32/run/run_progress.h"
#include "win32/run/run_state.h"

namespace zentrel {

namespace {

constexpr std::int32_t aborted_code = static_cast<std::int32_t>(0x80004004u);  // E_ABORT

// The target dialog with the run's target preselected; the choice becomes the target.
void choose_target() {
    char chosen[path_buffer_size];
    if (!choose_target_directory(target_dir, chosen)) throw sys_error{aborted_code};
    std::memcpy(target_dir, chosen, sizeof target_dir);
}

// The progress dialog's window (on its own thread) is hidden while another dialog asks, so
// that the topmost progress window does not cover it; without one (/q) nothing is hidden.
void set_progress_visible(bool visible, int show_command) {
    if (progress == nullptr) return;
    HWND window = progress->window();
    if (window != nullptr) ShowWindow(window, visible ? show_command : SW_HIDE);
}

// User| leads to the target; a path that needs it before anyone chose it asks for it.
class run_target : public user_directory_source {
public:
    const char* user_directory() override {
        if (target_dir[0] == 0) choose_target();
        return target_dir;
    }
};

}  // namespace

void ask_target_directory() {
    if ((header.flags & FLAG_ASK_TARGET_DIRECTORY) == 0 || target_dir[0] != 0) return;
    set_progress_visible(false, SW_SHOWNA);
    // The background is painted where the progress dialog was before the tree is filled.
    if (HWND background = background_window()) UpdateWindow(background);
    choose_target();
    set_progress_visible(true, SW_SHOWNA);
}

class win32_extraction_host : public extraction_host {
public:
    bool cancel_requested() override { return cancel_flag != 0; }
    void prepare_target_directory() override { ask_target_directory(); }

    void expand_ids(id_table table, char16_t* path) override {
        if (table == id_table::system) {
            run_target target;
            expand_system_ids(as_wide(path), target);
        } else {
            expand_shell_ids(as_wide(path));
        }
    }

    void show_file_name(const std::u16string& name) override {
        if (progress != nullptr) progress->set_file_text(wide_to_ansi(as_wide(name.c_str())).c_str());
        file_shown();
    }

    // The progress dialog cannot be cancelled while the prompt asks (its Cancel is greyed).
    overwrite_answer ask_overwrite(const std::u16string& name) override {
        if (progress != nullptr) progress->set_cancel_button(true, false);
        const overwrite_answer answer = zentrel::ask_overwrite({archive_title, as_wide(name.c_str())});
        if (progress != nullptr) progress->set_cancel_button(true, true);
        if (answer == overwrite_answer::cancel) InterlockedIncrement(&cancel_flag);
        return answer;
    }

    void create_shortcut(const shortcut_fields& shortcut) override {
        const auto wide = [](const std::u16string& text) { return std::wstring(as_wide(text.c_str()), text.size()); };
        zentrel::create_shortcut({wide(shortcut.link), wide(shortcut.target), wide(shortcut.arguments),
                                  wide(shortcut.description), wide(shortcut.icon_file)});
    }

    void colour_background(std::uint32_t first, std::uint32_t second, std::uint32_t gradient) override {
        show_colour_background(archive_title, first, second, gradient);
    }

    void begin_picture(const picture_object& picture) override {
        const bool is_splash = picture.kind == picture_kind::splash;
        if (progress != nullptr) progress->set_text(is_splash ? MSG_DECRYPTING_SPLASH : MSG_DECRYPTING_BACKGROUND);
        begin_picture_object(picture);
    }

    void write_picture_data(const std::uint8_t* data, std::size_t length) override {
        write_picture_object(data, length);
    }

    void finish_picture() override { finish_picture_object(archive_title); }

    // The person must accept a comment object before extraction goes on; Cancel ends the run
    // with exit code 0 and without a message, keeping what was written before.
    void show_comment(const char16_t* text, std::size_t) override {
        set_progress_visible(false, SW_SHOW);
        const bool accepted = zentrel::show_comment(archive_title, as_wide(text));
        set_progress_visible(true, SW_SHOW);
        if (!accepted) throw run_stopped{0};
    }

    void run_uninstaller_registration(const std::u16string& uninstaller_path) override {
        zentrel::run_uninstaller_registration(as_wide(uninstaller_path.c_str()));
    }

    void register_uninstall(const std::u16string& name, const std::u16string& uninstaller_path,
                            const std::u16string& log_path) override {
        const auto wide = [](const std::u16string& text) { return std::wstring(as_wide(text.c_str()), text.size()); };
        zentrel::register_uninstall(wide(name), wide(name), wide(uninstaller_path), wide(log_path));
    }
};

run_extraction::run_extraction(file_system* files)
    : host_(std::make_unique<win32_extraction_host>()),
      rules_(files != nullptr ? *files : system_files_, *host_, counts) {}

run_extraction::~run_extraction() = default;

object_handler& run_extraction::handler() { return rules_; }

void run_extraction::complete_uninstall_registration() { rules_.complete_uninstall_registration(); }

}  // namespace zentrel
