// Drives a Windows GUI program from a test: starts it (by default with the limited token of an
// administrator who did not elevate it), watches the top-level windows it
// shows, logs each one with its controls, answers it by a script of rules, waits for the
// process and returns its full 32-bit exit code together with the log.
//
// How a run goes:
//   - the program is started with CreateProcessA, or CreateProcessAsUserA with the limited
//     token (command line, extra or removed environment variables, working directory);
//   - every poll (50 ms by default) lists the visible top-level windows of the process;
//   - a window that has been visible for the settle time (150 ms), and whose thread takes
//     messages again, is read: class, caption, and for every descendant control its id,
//     class, text, state and style; a message box keeps its text in the static control with
//     id 65535;
//   - the first rule that matches the window and has not fired yet answers it; a dialog that
//     no rule matches is dismissed (OK for a message box, Cancel for any other dialog) so
//     that a run never waits for its timeout because of an unexpected window (windows of
//     other classes are only logged);
//   - when a new window appears, the windows already logged are read again and logged anew
//     if their content changed; when a window disappears, the remaining windows are read
//     again after the settle time and offered to the rules that have not fired, so that a
//     dialog that stays open behind a message box can be answered a second time;
//   - the process is waited for with a timeout; on timeout it is killed and the run fails.
//
// Windows are read across processes with SendMessageTimeoutW (WM_GETTEXT), which also works
// for edits, where GetWindowText does not.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentrel::e2e {

// Control id of the text of a message box.
constexpr int message_box_text_id = 65535;

struct control_info {
    int id = 0;                  // GetDlgCtrlID; statics without id read 65535
    std::string class_name;
    std::wstring text;
    bool enabled = false;
    bool visible = false;
    std::uint32_t style = 0;
    wchar_t password_char = 0;   // edits only: EM_GETPASSWORDCHAR
    int depth = 1;               // 1 for a child of the top-level window, 2 for a grandchild, ...
    bool focused = false;        // had the keyboard focus of its thread when the window was read
    HWND handle = nullptr;
};

struct window_info {
    int number = 0;              // order of appearance, from 1; a re-reading keeps the number
    bool reread = false;         // a later reading of a window logged before
    double seconds = 0;          // since the process was started
    HWND handle = nullptr;
    std::string class_name;
    std::string owner_class;     // class of the owner window; empty for an owner-less window
    std::wstring caption;
    RECT rect{};
    std::vector<control_info> controls;
    // What the driver did with the window: rule that fired, actions, default dismissal.
    std::vector<std::string> actions;
    bool dismissed_by_default = false;

    // A message box: dialog class with exactly one text static 65535, no edit, standard buttons.
    bool is_message_box() const;
    // The first control with the id (the one nearest to the window when ids collide).
    const control_info* control(int id) const;
    // The control that had the keyboard focus, or null.
    const control_info* focused_control() const;
    // Its text, or an empty string without such a control.
    std::wstring text(int id) const;
    std::wstring message_text() const { return text(message_box_text_id); }
    // True when the caption or any control's text contains part.
    bool contains_text(const std::wstring& part) const;
};

class window_rule;

// What a rule does with the window it matched, in order.
struct rule_action {
    enum class kind {
        set_text,      // WM_SETTEXT into control id
        click,         // WM_COMMAND BN_CLICKED of control id, posted to its parent
        pick_file,     // open-file dialog: the file name box gets text, then OK
        close,         // WM_CLOSE posted to the window
        press_key,     // WM_KEYDOWN/WM_KEYUP of key posted to the focused control
        wait_text,     // until control id's text contains text (at most 5 s), then read again
        pause,         // sleep milliseconds
        callback,      // call function (screenshots and other checks from the test)
        nothing_more,  // from now on every new window is an error
    };
    kind what = kind::click;
    int id = 0;
    std::wstring text;
    unsigned key_or_ms = 0;
    std::function<void(const window_info&)> function;
};

// "When a window matching ... appears, do ...". All conditions given must hold. Each rule
// fires once, or once per window when repeating.
class window_rule {
public:
    // Conditions.
    window_rule& caption(std::wstring part);       // the caption contains part
    window_rule& caption_is(std::wstring caption);  // the caption is exactly this
    window_rule& class_name(std::string name);      // exact class name, e.g. "#32770"
    window_rule& has_text(std::wstring part);       // some control's text contains part
    window_rule& has_text(int id, std::wstring part);  // control id's text contains part
    window_rule& has_control(int id);
    window_rule& message_box();                     // only message boxes
    window_rule& repeating();
    // A window the program may show at any point (a progress dialog, the closing summary):
    // repeating, and still answered after "expect nothing more" instead of being an error.
    window_rule& standing();

    // Actions.
    window_rule& set_text(int id, std::wstring text);
    window_rule& click(int id);
    // Fills the file name box of the open-file dialog (combo box 1148 or edit 1152, else the
    // control after the label "File name") and clicks OK.
    window_rule& pick_file(const std::string& path);
    window_rule& close();                           // WM_CLOSE (the close box)
    window_rule& press_escape();                    // Esc in the focused control
    window_rule& press_enter();                     // Enter in the focused control
    window_rule& wait_text(int id, std::wstring part);
    window_rule& pause(unsigned milliseconds);
    window_rule& call(std::function<void(const window_info&)> function);
    window_rule& expect_nothing_more();
    // No action: the window is left alone (a progress window that goes away by itself).
    window_rule& leave_alone();

    bool matches(const window_info& window) const;
    std::string describe() const;

    bool is_repeating() const { return repeating_; }
    bool is_standing() const { return standing_; }
    const std::vector<rule_action>& actions() const { return actions_; }

private:
    window_rule& add(rule_action::kind what, int id = 0, std::wstring text = {}, unsigned key_or_ms = 0);

    std::optional<std::wstring> caption_part_;
    std::optional<std::wstring> caption_exact_;
    std::optional<std::string> class_name_;
    std::vector<std::pair<int, std::wstring>> texts_;  // id 0: any control
    std::vector<int> controls_;
    bool message_box_ = false;
    bool repeating_ = false;
    bool standing_ = false;
    std::vector<rule_action> actions_;
};

// A rule with its first condition.
window_rule when_caption(std::wstring part);
window_rule when_message(std::wstring part);        // a message box whose text contains part
window_rule when_control(int id);
window_rule when_any_window();

struct environment_change {
    std::string name;
    std::optional<std::string> value;  // none: remove the variable
};

struct run_options {
    std::string program;               // path of the executable
    std::string arguments;             // command line after the quoted program path
    // The whole command line instead of "program" arguments (for tests of its tokenizer).
    std::optional<std::string> command_line;
    std::vector<environment_change> environment;
    std::string working_directory;     // empty: the caller's
    // The token the program runs with. limited, the default: the limited token that User
    // Account Control links to the caller's full administrator token, as Windows starts a
    // program that an administrator opens without elevating it; the caller's own token when
    // it has no such pair (it is already limited, or the system splits no tokens). elevated:
    // the caller's token as it is (under Wine a full administrator token).
    enum class start_token { limited, elevated };
    start_token token = start_token::limited;
    std::vector<window_rule> rules;
    unsigned timeout_ms = 60000;
    unsigned poll_ms = 50;
    unsigned settle_ms = 150;
};

struct run_result {
    bool started = false;
    bool timed_out = false;
    std::uint32_t exit_code = 0xFFFFFFFF;  // GetExitCodeProcess, all 32 bits
    double seconds = 0;
    std::vector<window_info> windows;      // every reading, in order
    std::vector<std::string> errors;       // driver problems: failed actions, unexpected windows
    std::string log;                       // a readable rendering of all of the above

    // The first readings of the message boxes, in order.
    std::vector<const window_info*> message_boxes() const;
    // Their texts.
    std::vector<std::wstring> message_texts() const;
    // The first readings of every window, in order.
    std::vector<const window_info*> first_readings() const;
};

run_result run_program(const run_options& options);

// "prog.exe" with quotes when it needs them (blanks, tabs or nothing at all).
std::string quote_argument(const std::string& argument);
// UTF-8 for logs and test messages.
std::string to_utf8(const std::wstring& text);
// Renders one reading as the log does.
std::string describe_window(const window_info& window);

}  // namespace zentrel::e2e
