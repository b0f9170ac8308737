/*
 * Starts a program, then polls its visible top-level windows until it exits or times out, logging
 * each window once it has settled and answering it with the first matching rule, or with a default
 * dismissal for dialogs. The driver class owns one run: run calls start, then poll_windows on each
 * tick, then finish. poll_windows tracks windows in windows_, while first_reading, recheck and
 * read_again append readings to result_.windows and answer and perform carry out rule actions.
 * window_rule builds conditions and actions by chaining, and run_result filters the recorded
 * readings for tests.
 */
#include "tests/e2e/driver/ui_driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <sstream>

namespace zentrel::e2e {

namespace {

using steady = std::chrono::steady_clock;

// Longest text read from one control.
constexpr LRESULT max_text_length = 1 << 16;
// Bounds every message sent to the program's windows, so a hung window makes a read come back
// empty instead of blocking the driver.
constexpr UINT read_timeout_ms = 1000;
// How long a wait_text action polls its control before logging an error and going on.
constexpr unsigned wait_text_timeout_ms = 5000;
// Longest text shown whole in the log.
constexpr std::size_t rendered_text_limit = 200;

// Control ids of the open-file dialog's file name box: the explorer-style combo box and the
// old-style edit.
constexpr int file_name_combo_id = 0x47C;
// find_file_name_box tries the combo id first, then the edit id, then a search for the label.
constexpr int file_name_edit_id = 0x480;

// ---------------------------------------------------------------------------------------
// Reading windows

std::wstring read_text(HWND window) {
    DWORD_PTR length = 0;
    // The length is asked first; a failed call and a zero length both give an empty string.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, read_timeout_ms,
                             &length)) {
        return L"";
    }
    if (length == 0) return L"";
    // A longer text is read cut off at max_text_length units rather than whole.
    if (static_cast<LRESULT>(length) > max_text_length) length = max_text_length;
    // The extra unit holds the null that WM_GETTEXT writes, and the wParam below counts it.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, read_timeout_ms, &copied)) {
        return L"";
    }
    // The text may change between the two messages, so the result is cut to what was copied and
    // never runs past length.
    text.resize(std::min<std::size_t>(copied, length));
    return text;
}

std::string read_class_name(HWND window) {
    char name[256] = {};
    // The zeroed buffer keeps the result terminated even if the call fails.
    GetClassNameA(window, name, sizeof name);
    return name;
}

int depth_below(HWND control, HWND top) {
    int depth = 0;
    // A direct child of top gives 1; if top is never reached, the count stops where GetParent
    // returns null.
    for (HWND at = control; at && at != top; at = GetParent(at)) ++depth;
    return depth;
}

BOOL CALLBACK collect_child(HWND child, LPARAM parameter) {
    // EnumChildWindows visits all descendants, not only direct children, and returning TRUE keeps
    // it going.
    reinterpret_cast<std::vector<HWND>*>(parameter)->push_back(child);
    return TRUE;
}

control_info read_control(HWND control, HWND top) {
    control_info info;
    info.handle = control;
    // Masking to 16 bits makes an id stored as -1 read as 65535, so every id compared in this file
    // lies in 0 to 65535.
    info.id = GetDlgCtrlID(control) & 0xFFFF;
    info.class_name = read_class_name(control);
    info.text = read_text(control);
    info.enabled = IsWindowEnabled(control) != FALSE;
    info.visible = IsWindowVisible(control) != FALSE;
    info.style = static_cast<std::uint32_t>(GetWindowLongW(control, GWL_STYLE));
    info.depth = depth_below(control, top);
    // Only edits are asked for a password character; zero means none, and the field keeps its
    // default when the edit does not answer in time.
    if (_stricmp(info.class_name.c_str(), "Edit") == 0) {
        DWORD_PTR character = 0;
        if (SendMessageTimeoutW(control, EM_GETPASSWORDCHAR, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, read_timeout_ms,
                                &character)) {
            info.password_char = static_cast<wchar_t>(character);
        }
    }
    return info;
}

window_info read_window(HWND window) {
    window_info info;
    info.handle = window;
    info.class_name = read_class_name(window);
    if (HWND owner = GetWindow(window, GW_OWNER)) info.owner_class = read_class_name(owner);
    info.caption = read_text(window);
    GetWindowRect(window, &info.rect);
    std::vector<HWND> children;
    // Controls keep enumeration order, and same_content compares them pairwise by index, so a
    // reordering alone counts as a change.
    EnumChildWindows(window, collect_child, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) info.controls.push_back(read_control(child, window));
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    // Focus comes from the window's GUI thread; when no control has it, or the call fails, each
    // control keeps its default focused value.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread) && thread.hwndFocus != nullptr) {
        for (control_info& control : info.controls) control.focused = control.handle == thread.hwndFocus;
    }
    return info;
}

bool same_content(const window_info& a, const window_info& b) {
    // Handles, styles, depths, focus and the rectangle are not compared, so a move or a focus
    // change alone does not log a new reading.
    if (a.class_name != b.class_name || a.caption != b.caption || a.controls.size() != b.controls.size()) return false;
    for (std::size_t i = 0; i < a.controls.size(); ++i) {
        const control_info& x = a.controls[i];
        const control_info& y = b.controls[i];
        if (x.id != y.id || x.class_name != y.class_name || x.text != y.text || x.enabled != y.enabled ||
            x.visible != y.visible || x.password_char != y.password_char) {
            return false;
        }
    }
    return true;
}

// The control with the id nearest to the top-level window (ids may repeat further down, as in
// the open-file dialog), read live.
HWND find_control(HWND window, int id) {
    std::vector<HWND> children;
    EnumChildWindows(window, collect_child, reinterpret_cast<LPARAM>(&children));
    HWND best = nullptr;
    int best_depth = 0;
    for (HWND child : children) {
        if ((GetDlgCtrlID(child) & 0xFFFF) != id) continue;
        int depth = depth_below(child, window);
        // Only a strictly smaller depth replaces the best, so among equal depths the first child
        // enumerated wins.
        if (!best || depth < best_depth) {
            best = child;
            best_depth = depth;
        }
    }
    return best;
}

// Strips mnemonic markers, so "&File name:" compares as "File name:".
std::wstring without_ampersands(const std::wstring& text) {
    std::wstring result;
    for (wchar_t c : text) {
        if (c != L'&') result += c;
    }
    return result;
}

// The open-file dialog's file name box: by id, else the control after the label "File name".
HWND find_file_name_box(HWND window) {
    HWND box = find_control(window, file_name_combo_id);
    if (!box) box = find_control(window, file_name_edit_id);
    if (box) return box;
    std::vector<HWND> children;
    EnumChildWindows(window, collect_child, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
        if (_stricmp(read_class_name(child).c_str(), "Static") != 0) continue;
        // rfind at position 0 is a prefix test: "File name:" and "File names" both match.
        if (without_ampersands(read_text(child)).rfind(L"File name", 0) != 0) continue;
        // The label's next sibling in z-order is taken as the box, whatever its class.
        HWND next = GetWindow(child, GW_HWNDNEXT);
        if (next) return next;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------
// Starting the program

std::string lower(std::string text) {
    // Converting to unsigned char first keeps std::tolower defined for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string variable_name(const std::string& entry) {
    // Entries such as "=C:=C:\dir" keep their leading '=' in the name.
    std::size_t equals = entry.find('=', 1);
    // An entry with no '=' after its first character gives npos, and substr then takes the whole
    // entry as the name.
    return lower(entry.substr(0, equals));
}

std::vector<char> environment_block(const std::vector<environment_change>& changes) {
    std::vector<std::string> entries;
    LPCH strings = GetEnvironmentStringsA();
    // The block is a run of null-terminated strings closed by an empty one, so the loop stops at a
    // null first character.
    for (const char* at = strings; at && *at; at += std::strlen(at) + 1) entries.emplace_back(at);
    if (strings) FreeEnvironmentStringsA(strings);
    for (const environment_change& change : changes) {
        std::string name = lower(change.name);
        // Names compare without case, so a change to "path" replaces an inherited "Path"; a change
        // with no value only deletes.
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const std::string& entry) { return variable_name(entry) == name; }),
                      entries.end());
        if (change.value) entries.push_back(change.name + "=" + *change.value);
    }
    // Sorting by lower-cased name with a stable sort keeps entries of equal names in their earlier
    // order.
    std::stable_sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
        return variable_name(a) < variable_name(b);
    });
    std::vector<char> block;
    for (const std::string& entry : entries) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back('\0');
    }
    // This null closes the block; with no entries a second one is added so the block is still two
    // nulls long.
    block.push_back('\0');
    if (entries.empty()) block.push_back('\0');
    return block;
}

std::string seconds_text(double seconds) {
    char text[32];
    // Width 7 with three decimals right-aligns times below 1000 s: 1.5 gives "  1.500 s".
    std::snprintf(text, sizeof text, "%7.3f s", seconds);
    return text;
}

std::string hex32(std::uint32_t value) {
    char text[16];
    // 255 prints as "0x000000FF".
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// The text in double quotes with its control characters escaped; a text above limit code
// units is cut there and its length told.
std::string quoted(const std::wstring& text, std::size_t limit = std::wstring::npos) {
    std::string result = "\"";
    // The cut is made in UTF-16 units before converting to UTF-8, so limit counts units, not
    // bytes.
    for (char c : to_utf8(text.substr(0, limit))) {
        if (c == '\n') {
            result += "\\n";
        } else if (c == '\r') {
            result += "\\r";
        } else if (c == '\t') {
            result += "\\t";
        } else if (c == '"') {
            result += "\\\"";
        } else {
            result += c;
        }
    }
    result += "\"";
    // With the default npos nothing is cut; with a limit of 200, a 500-unit text shows 200 units
    // followed by "... (500 units)".
    if (text.size() > limit) result += "... (" + std::to_string(text.size()) + " units)";
    return result;
}

std::string describe_action(const rule_action& action) {
    switch (action.what) {
    case rule_action::kind::set_text:
        return "set text of " + std::to_string(action.id) + " to " + quoted(action.text, rendered_text_limit);
    case rule_action::kind::click: return "click " + std::to_string(action.id);
    case rule_action::kind::pick_file: return "pick file " + quoted(action.text);
    case rule_action::kind::close: return "close";
    case rule_action::kind::press_key: return "press key " + std::to_string(action.key_or_ms);
    case rule_action::kind::wait_text:
        return "wait until " + std::to_string(action.id) + " contains " + quoted(action.text);
    case rule_action::kind::pause: return "pause " + std::to_string(action.key_or_ms) + " ms";
    case rule_action::kind::callback: return "call back";
    case rule_action::kind::nothing_more: return "expect nothing more";
    }
    // Reached only for a kind value outside the listed cases.
    return "?";
}

// ---------------------------------------------------------------------------------------
// The run

struct tracked_window {
    HWND handle = nullptr;
    // The window is logged only once settle_ms have passed since this moment.
    steady::time_point first_seen;
    // Set by append on the first reading; until then the window is neither answered nor read
    // again.
    bool logged = false;
    window_info last;                      // the latest reading
    // Indices into options_.rules; answer fires a rule at most once per window, even a repeating
    // one.
    std::vector<std::size_t> fired_rules;  // rules that fired on this window
    // Set for every logged window when another logged window vanishes, so each is read and
    // answered again settle_ms later.
    bool recheck_pending = false;
    steady::time_point recheck_at;
    bool seen_said = false;                // the program was told that this window was read
};

struct window_search {
    // Carries the process id into collect_process_window and the visible top-level windows back
    // out.
    DWORD process_id;
    std::vector<HWND> found;
};

BOOL CALLBACK collect_process_window(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<window_search*>(parameter);
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    // Hidden windows are skipped, so a window appears to the driver only once shown and counts as
    // gone once hidden.
    if (process_id == search.process_id && IsWindowVisible(window)) search.found.push_back(window);
    return TRUE;
}

class driver {
public:
    // rule_fired_ holds one flag per rule, set the first time that rule fires on any window.
    explicit driver(const run_options& options) : options_(options), rule_fired_(options.rules.size(), false) {}

    run_result run() {
        // Without a started process there are no handles, so finish is skipped and result_.started
        // stays false.
        if (!start()) return std::move(result_);
        // The deadline counts from start_time_, taken in start just before the process is created.
        steady::time_point deadline = start_time_ + std::chrono::milliseconds(options_.timeout_ms);
        for (;;) {
            // The wait doubles as the poll interval: it returns early when the process exits, and
            // windows are polled only when it did not.
            DWORD wait = WaitForSingleObject(process_.hProcess, options_.poll_ms);
            if (wait == WAIT_OBJECT_0) break;
            poll_windows();
            if (steady::now() >= deadline) {
                time_out();
                break;
            }
        }
        finish();
        return std::move(result_);
    }

private:
    double elapsed() const { return std::chrono::duration<double>(steady::now() - start_time_).count(); }

    // Each line gets the seconds since start as a prefix, such as "  2.345 s  ".
    void log_line(const std::string& line) { result_.log += seconds_text(elapsed()) + "  " + line + "\n"; }

    void error(const std::string& text) {
        result_.errors.push_back(text);
        log_line("ERROR: " + text);
    }

    bool start() {
        // An explicit command line is used as given; otherwise the program path, quoted when it
        // holds spaces or tabs, is followed by the arguments.
        std::string command_line = options_.command_line
                                       ? *options_.command_line
                                       : quote_argument(options_.program) +
                                             (options_.arguments.empty() ? "" : " " + options_.arguments);
        // CreateProcessA takes the command line as a non-const buffer, so a null-terminated copy
        // is made.
        std::vector<char> command(command_line.begin(), command_line.end());
        command.push_back('\0');
        std::vector<char> environment;
        // With no changes the block stays empty and a null pointer goes to CreateProcess, so the
        // child inherits this process's environment.
        if (!options_.environment.empty()) environment = environment_block(options_.environment);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_FORCEOFFFEEDBACK;
        const HANDLE token =
            options_.token == run_options::start_token::limited ? limited_primary_token() : nullptr;
        start_time_ = steady::now();
        // This first line has no time prefix, unlike those written by log_line.
        result_.log += std::string("run ") + (token != nullptr ? "(limited token) " : "") + command_line + "\n";
        char* const environment_data = environment.empty() ? nullptr : environment.data();
        const char* const directory = options_.working_directory.empty() ? nullptr : options_.working_directory.c_str();
        const BOOL started =
            token != nullptr
                ? CreateProcessAsUserA(token, options_.program.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                       environment_data, directory, &startup, &process_)
                : CreateProcessA(options_.program.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                 environment_data, directory, &startup, &process_);
        // The error is read straight after the create call, before CloseHandle can overwrite it.
        const DWORD start_error = GetLastError();
        if (token != nullptr) CloseHandle(token);
        if (!started) {
            error("starting the program failed with error " + std::to_string(start_error) + " for " + options_.program);
            return false;
        }
        result_.started = true;
        return true;
    }

    // The limited token that User Account Control links to this process's full administrator
    // token, as a primary token for a new process; null when this process has no such pair.
    static HANDLE limited_primary_token() {
        HANDLE own = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return nullptr;
        TOKEN_ELEVATION_TYPE type{};
        DWORD size = 0;
        TOKEN_LINKED_TOKEN linked{};
        HANDLE primary = nullptr;
        // Only a full elevated token has a linked token to use; for any other type the function
        // returns null and the program starts with the driver's own token.
        if (GetTokenInformation(own, TokenElevationType, &type, sizeof type, &size) && type == TokenElevationTypeFull &&
            GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) {
            // The linked token is an impersonation token and CreateProcessAsUserA needs a primary
            // one, hence the duplicate.
            if (!DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                                  &primary)) {
                primary = nullptr;
            }
            CloseHandle(linked.LinkedToken);
        }
        CloseHandle(own);
        return primary;
    }

    void time_out() {
        result_.timed_out = true;
        error("timed out after " + std::to_string(options_.timeout_ms) + " ms: process killed");
        TerminateProcess(process_.hProcess, 0xDEAD);
        // Waits up to 5 s for the process to end so that finish reads the exit code
        // TerminateProcess set.
        WaitForSingleObject(process_.hProcess, 5000);
    }

    void finish() {
        DWORD code = 0xFFFFFFFF;
        if (GetExitCodeProcess(process_.hProcess, &code)) result_.exit_code = code;
        result_.seconds = elapsed();
        // The exit code is logged in hex and decimal: 1 gives "0x00000001 (1)".
        log_line("exit code " + hex32(result_.exit_code) + " (" + std::to_string(result_.exit_code) + ")");
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    void poll_windows() {
        // Only visible top-level windows of the started process are found, not those of processes
        // it starts.
        window_search search{process_.dwProcessId, {}};
        EnumWindows(collect_process_window, reinterpret_cast<LPARAM>(&search));
        steady::time_point now = steady::now();
        // Vanished windows go first, so windows_ holds only handles seen in this poll before new
        // ones are added.
        forget_vanished(search.found, now);
        for (HWND window : search.found) {
            auto known = std::find_if(windows_.begin(), windows_.end(),
                                      [&](const tracked_window& w) { return w.handle == window; });
            if (known == windows_.end()) {
                tracked_window added;
                added.handle = window;
                added.first_seen = now;
                windows_.push_back(added);
            }
        }
        std::chrono::milliseconds settle(options_.settle_ms);
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            // A new window is read only once settle_ms have passed since it was first seen, giving
            // its setup time to finish.
            if (!windows_[i].logged && now - windows_[i].first_seen >= settle) first_reading(i);
        }
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            // The clock is read again because the first readings above may have spent time
            // answering rules.
            if (windows_[i].logged && windows_[i].recheck_pending && steady::now() >= windows_[i].recheck_at) {
                recheck(i);
            }
        }
    }

    void forget_vanished(const std::vector<HWND>& visible, steady::time_point now) {
        bool vanished = false;
        for (auto it = windows_.begin(); it != windows_.end();) {
            // A tracked handle missing from this poll is dropped, whether it was destroyed or only
            // hidden.
            if (std::find(visible.begin(), visible.end(), it->handle) == visible.end()) {
                // Only logged windows are reported gone; one that vanished before settling leaves
                // no trace in the log.
                if (it->logged) {
                    log_line("window " + std::to_string(it->last.number) + " is gone");
                    vanished = true;
                }
                it = windows_.erase(it);
            } else {
                ++it;
            }
        }
        // When a logged window vanishes, every remaining logged window is read again settle_ms
        // later, so changes caused by its closing are seen.
        if (!vanished) return;
        for (tracked_window& window : windows_) {
            if (!window.logged) continue;
            window.recheck_pending = true;
            window.recheck_at = now + std::chrono::milliseconds(options_.settle_ms);
        }
    }

    void append(tracked_window& window, window_info reading, bool reread) {
        // A reread keeps the window's number; first readings take 1, 2, 3 in the order windows
        // were first logged.
        reading.number = reread ? window.last.number : next_number_++;
        reading.reread = reread;
        reading.seconds = elapsed();
        // window.last always holds the latest reading, which rules match against and same_content
        // compares with.
        window.last = reading;
        window.logged = true;
        // Every reading, first or again, is appended, so result_.windows is the whole history in
        // time order.
        result_.windows.push_back(reading);
        result_.log += seconds_text(reading.seconds) + "  " + describe_window(reading);
    }

    // Logs a window the first time, reads the others again, and answers it.
    void first_reading(std::size_t index) {
        if (!IsWindow(windows_[index].handle)) return;
        // Returns once the window's thread takes messages again: its initialisation is over.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(windows_[index].handle, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, read_timeout_ms,
                            &ignored);
        append(windows_[index], read_window(windows_[index].handle), false);
        // The index of this reading in result_.windows; notes for this window's actions are
        // attached to it.
        std::size_t record = result_.windows.size() - 1;
        for (std::size_t i = 0; i < windows_.size(); ++i) {
            // The new window may have changed the others; only those whose content differs are
            // logged again.
            if (i != index && windows_[i].logged) read_again(i, false);
        }
        // After "expect nothing more" only standing rules are tried, and a window none of them
        // matches is an error before the default dismissal.
        if (!answer(index, record, nothing_more_)) {
            if (nothing_more_) {
                error("unexpected window " + std::to_string(windows_[index].last.number) + " after \"expect nothing more\"");
            }
            dismiss(index, record);
        }
        // Runs after answering, so a waiting program goes on only once this window's rule actions
        // have been sent.
        say_seen(index);
    }

    // Tells a program that waits for it (the extractor's test build holds each phase until
    // then) that its window has been read and answered; once per window.
    void say_seen(std::size_t index) {
        if (windows_[index].seen_said) return;
        windows_[index].seen_said = true;
        // The name holds the program's process id, so each run has its own event; the event is
        // auto-reset and created unsignalled if it does not exist yet.
        const std::wstring name = L"Local\\zentrel-seen-" + std::to_wstring(process_.dwProcessId);
        HANDLE seen = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
        if (seen == nullptr) return;
        SetEvent(seen);
        CloseHandle(seen);
    }

    void recheck(std::size_t index) {
        windows_[index].recheck_pending = false;
        if (!IsWindow(windows_[index].handle)) return;
        // The window is logged only if it changed, but the rules are tried on its latest reading;
        // rules already fired on this window are skipped inside answer.
        read_again(index, false);
        answer(index, result_.windows.size() - 1, nothing_more_);
    }

    // Reads a logged window again and logs it when it changed (or always, when forced).
    void read_again(std::size_t index, bool always) {
        tracked_window& window = windows_[index];
        if (!IsWindow(window.handle)) return;
        window_info reading = read_window(window.handle);
        // With always set the window is logged even when unchanged, which wait_text uses to record
        // the text it waited for.
        if (always || !same_content(reading, window.last)) append(window, reading, true);
    }

    // Fires the first rule that matches (only standing rules after "expect nothing more");
    // false when none does.
    bool answer(std::size_t index, std::size_t record, bool standing_only) {
        for (std::size_t r = 0; r < options_.rules.size(); ++r) {
            const window_rule& rule = options_.rules[r];
            if (standing_only && !rule.is_standing()) continue;
            tracked_window& window = windows_[index];
            bool fired_here =
                std::find(window.fired_rules.begin(), window.fired_rules.end(), r) != window.fired_rules.end();
            // A rule never fires twice on one window, and a rule that is not repeating fires only
            // once in the whole run, on the first window it matches.
            if (fired_here || (rule_fired_[r] && !rule.is_repeating())) continue;
            if (!rule.matches(window.last)) continue;
            // The rule is marked before its actions run, so an action that reads windows again
            // cannot fire it a second time.
            rule_fired_[r] = true;
            window.fired_rules.push_back(r);
            // Rules are numbered from 1 in the log: rules[0] shows as "rule 1".
            note(record, "rule " + std::to_string(r + 1) + " (" + rule.describe() + ") fires");
            for (const rule_action& action : rule.actions()) perform(index, record, action);
            // Only the first matching rule fires, so the order of options_.rules sets priority.
            return true;
        }
        return false;
    }

    void note(std::size_t record, const std::string& text) {
        // An out-of-range record is only logged.
        if (record < result_.windows.size()) result_.windows[record].actions.push_back(text);
        log_line("  " + text);
    }

    // No rule for a new window: a message box gets OK (or its first button), any other
    // dialog Cancel; windows of other classes are left alone.
    void dismiss(std::size_t index, std::size_t record) {
        HWND handle = windows_[index].handle;
        const window_info& window = windows_[index].last;
        // Only windows of this dialog class are dismissed; a main window of the program is never
        // closed by default.
        if (window.class_name != "#32770") {
            note(record, "no rule: left alone");
            return;
        }
        result_.windows[record].dismissed_by_default = true;
        int button = IDCANCEL;
        if (window.is_message_box()) {
            // The first id present in this order wins: a Yes/No box has neither OK nor Cancel and
            // so is answered with Yes.
            for (int id : {IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY, IDIGNORE}) {
                if (find_control(handle, id)) {
                    button = id;
                    break;
                }
            }
        }
        note(record, "no rule: dismissed with " + std::to_string(button));
        // The click is posted as the WM_COMMAND the button would send; if no such control exists,
        // lParam is null and the dialog still gets the command.
        PostMessageW(handle, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(find_control(handle, button)));
    }

    void perform(std::size_t index, std::size_t record, const rule_action& action) {
        HWND window = windows_[index].handle;
        // The action is noted before it runs, so any error it raises follows it in the log.
        note(record, "  " + describe_action(action));
        switch (action.what) {
        case rule_action::kind::set_text: {
            HWND control = find_control(window, action.id);
            // error returns void, so this logs the error and ends the action.
            if (!control) return error("set text: no control " + std::to_string(action.id));
            DWORD_PTR ignored = 0;
            if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(action.text.c_str()),
                                     SMTO_ABORTIFHUNG | SMTO_BLOCK, read_timeout_ms, &ignored)) {
                error("set text: control " + std::to_string(action.id) + " did not answer");
            }
            return;
        }
        case rule_action::kind::click: return click(window, action.id);
        case rule_action::kind::pick_file: {
            HWND box = find_file_name_box(window);
            if (!box) return error("pick file: no file name box in window " + std::to_string(windows_[index].last.number));
            DWORD_PTR ignored = 0;
            // Whether the text was set is not checked; the OK click follows either way.
            SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(action.text.c_str()),
                                SMTO_ABORTIFHUNG | SMTO_BLOCK, read_timeout_ms, &ignored);
            return click(window, IDOK);
        }
        case rule_action::kind::close: PostMessageW(window, WM_CLOSE, 0, 0); return;
        case rule_action::kind::press_key: return press_key(window, action.key_or_ms);
        case rule_action::kind::wait_text:
            say_seen(index);  // the text changes only while the program goes on
            return wait_text(index, action.id, action.text);
        // Sleep blocks the whole driver, so no window is polled during a pause.
        case rule_action::kind::pause: Sleep(action.key_or_ms); return;
        case rule_action::kind::callback:
            if (action.function) action.function(windows_[index].last);
            return;
        // Applies to windows answered after this point; the current rule's remaining actions still
        // run.
        case rule_action::kind::nothing_more: nothing_more_ = true; return;
        }
    }

    void click(HWND window, int id) {
        HWND control = find_control(window, id);
        if (!control) {
            // Esc and the close box send IDCANCEL to a dialog whether or not it has the button.
            if (id == IDCANCEL) {
                PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                return;
            }
            return error("click: no control " + std::to_string(id));
        }
        // A hidden or disabled button is reported as an error instead of being clicked.
        if (!IsWindowVisible(control) || !IsWindowEnabled(control)) {
            return error("click: control " + std::to_string(id) + " is hidden or disabled, not clicked");
        }
        // The command goes to the button's parent, which differs from the top-level window when
        // the button is nested.
        PostMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
    }

    // The key goes to the focused control of the window's thread, as the keyboard would send it.
    void press_key(HWND window, unsigned key) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        HWND target = window;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus) {
            target = info.hwndFocus;
        }
        // lParam carries a repeat count of 1 and the scan code in bits 16-23; the key-up also sets
        // bits 30 and 31, marking the key as previously down and being released.
        UINT scan = MapVirtualKeyW(key, 0);
        PostMessageW(target, WM_KEYDOWN, key, 1 | (static_cast<LPARAM>(scan) << 16));
        PostMessageW(target, WM_KEYUP, key, 1 | (static_cast<LPARAM>(scan) << 16) | 0xC0000000);
    }

    void wait_text(std::size_t index, int id, const std::wstring& part) {
        HWND window = windows_[index].handle;
        HWND control = find_control(window, id);
        if (!control) return error("wait text: no control " + std::to_string(id));
        steady::time_point deadline = steady::now() + std::chrono::milliseconds(wait_text_timeout_ms);
        // Polls every 10 ms until the text contains part, the timeout passes or the control is
        // destroyed; after an error the window is still read again and logged.
        while (read_text(control).find(part) == std::wstring::npos) {
            if (steady::now() >= deadline || !IsWindow(control)) {
                error("wait text: control " + std::to_string(id) + " never contained " + quoted(part));
                break;
            }
            Sleep(10);
        }
        read_again(index, true);
    }

    // A reference: the run_options passed in must outlive the driver, which run_program keeps by
    // running it within one expression.
    const run_options& options_;
    run_result result_;
    PROCESS_INFORMATION process_{};
    steady::time_point start_time_;
    std::vector<tracked_window> windows_;
    std::vector<bool> rule_fired_;
    bool nothing_more_ = false;
    // Window numbers start at 1 and are given in first_reading order.
    int next_number_ = 1;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// window_info

bool window_info::is_message_box() const {
    if (class_name != "#32770") return false;
    // A message box has one text static 65535; a dialog of statics without ids and standard
    // buttons (the privilege warning) has several and is not one.
    int texts = 0;
    for (const control_info& c : controls) {
        if (_stricmp(c.class_name.c_str(), "Edit") == 0) return false;
        // Any button with an id outside IDOK to 11 rules out a message box.
        if (_stricmp(c.class_name.c_str(), "Button") == 0 && (c.id < IDOK || c.id > 11)) return false;
        if (c.id == message_box_text_id && _stricmp(c.class_name.c_str(), "Static") == 0) ++texts;
    }
    // Exactly one text static: none or several make it an ordinary dialog.
    return texts == 1;
}

const control_info* window_info::control(int id) const {
    const control_info* best = nullptr;
    for (const control_info& c : controls) {
        // Same choice as find_control: the shallowest control with the id, the first one on ties;
        // it searches the recorded reading, not the live window.
        if (c.id == id && (!best || c.depth < best->depth)) best = &c;
    }
    return best;
}

const control_info* window_info::focused_control() const {
    for (const control_info& c : controls) {
        if (c.focused) return &c;
    }
    return nullptr;
}

std::wstring window_info::text(int id) const {
    const control_info* c = control(id);
    // A missing control gives an empty text, the same as a control with no text.
    return c ? c->text : std::wstring();
}

bool window_info::contains_text(const std::wstring& part) const {
    // Searches the caption, then every control text, hidden controls included.
    if (caption.find(part) != std::wstring::npos) return true;
    for (const control_info& c : controls) {
        if (c.text.find(part) != std::wstring::npos) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// window_rule

window_rule& window_rule::caption(std::wstring part) {
    caption_part_ = std::move(part);
    return *this;
}

window_rule& window_rule::caption_is(std::wstring caption) {
    caption_exact_ = std::move(caption);
    return *this;
}

window_rule& window_rule::class_name(std::string name) {
    class_name_ = std::move(name);
    return *this;
}

window_rule& window_rule::has_text(std::wstring part) {
    // Id 0 means any control: matches then accepts the part in any control's text.
    texts_.emplace_back(0, std::move(part));
    return *this;
}

window_rule& window_rule::has_text(int id, std::wstring part) {
    texts_.emplace_back(id, std::move(part));
    return *this;
}

window_rule& window_rule::has_control(int id) {
    controls_.push_back(id);
    return *this;
}

window_rule& window_rule::message_box() {
    message_box_ = true;
    return *this;
}

window_rule& window_rule::standing() {
    standing_ = true;
    // A standing rule is also repeating, and answer still tries it after "expect nothing more".
    repeating_ = true;
    return *this;
}

window_rule& window_rule::repeating() {
    repeating_ = true;
    return *this;
}

window_rule& window_rule::add(rule_action::kind what, int id, std::wstring text, unsigned key_or_ms) {
    rule_action action;
    action.what = what;
    action.id = id;
    action.text = std::move(text);
    action.key_or_ms = key_or_ms;
    actions_.push_back(std::move(action));
    return *this;
}

window_rule& window_rule::set_text(int id, std::wstring text) {
    return add(rule_action::kind::set_text, id, std::move(text));
}

window_rule& window_rule::click(int id) { return add(rule_action::kind::click, id); }

window_rule& window_rule::pick_file(const std::string& path) {
    std::wstring text(path.begin(), path.end());
    // With -1 the count includes the terminating null, hence the resize to length - 1; if the call
    // fails, the byte-by-byte widening above is kept.
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length > 0) {
        text.assign(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &text[0], length);
        text.resize(static_cast<std::size_t>(length - 1));
    }
    return add(rule_action::kind::pick_file, 0, std::move(text));
}

window_rule& window_rule::close() { return add(rule_action::kind::close); }

window_rule& window_rule::press_escape() { return add(rule_action::kind::press_key, 0, {}, VK_ESCAPE); }

window_rule& window_rule::press_enter() { return add(rule_action::kind::press_key, 0, {}, VK_RETURN); }

window_rule& window_rule::wait_text(int id, std::wstring part) {
    return add(rule_action::kind::wait_text, id, std::move(part));
}

window_rule& window_rule::pause(unsigned milliseconds) {
    return add(rule_action::kind::pause, 0, {}, milliseconds);
}

window_rule& window_rule::call(std::function<void(const window_info&)> function) {
    add(rule_action::kind::callback);
    // The function is attached to the callback action that add has just appended.
    actions_.back().function = std::move(function);
    return *this;
}

window_rule& window_rule::expect_nothing_more() { return add(rule_action::kind::nothing_more); }

// Adds no action, so a matching window fires this rule, which does nothing and keeps the default
// dismissal away.
window_rule& window_rule::leave_alone() { return *this; }

bool window_rule::matches(const window_info& window) const {
    // Every condition that was set must hold; a rule with none matches every window.
    if (caption_part_ && window.caption.find(*caption_part_) == std::wstring::npos) return false;
    if (caption_exact_ && window.caption != *caption_exact_) return false;
    if (class_name_ && window.class_name != *class_name_) return false;
    if (message_box_ && !window.is_message_box()) return false;
    for (int id : controls_) {
        if (!window.control(id)) return false;
    }
    for (const auto& [id, part] : texts_) {
        bool found = false;
        for (const control_info& c : window.controls) {
            // Each part may sit in a different control; one control containing it is enough.
            if ((id == 0 || c.id == id) && c.text.find(part) != std::wstring::npos) {
                found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

std::string window_rule::describe() const {
    std::vector<std::string> parts;
    if (message_box_) parts.push_back("message box");
    if (caption_part_) parts.push_back("caption contains " + quoted(*caption_part_));
    if (caption_exact_) parts.push_back("caption " + quoted(*caption_exact_));
    if (class_name_) parts.push_back("class " + *class_name_);
    for (int id : controls_) parts.push_back("control " + std::to_string(id));
    for (const auto& [id, part] : texts_) {
        parts.push_back((id ? "control " + std::to_string(id) : std::string("a control")) + " contains " +
                        quoted(part));
    }
    if (parts.empty()) parts.push_back("any window");
    std::string text;
    // Parts are joined with commas, e.g. "control 1, control 2".
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    // Standing implies repeating, so such a rule shows only "standing".
    if (standing_) return text + ", standing";
    return repeating_ ? text + ", repeating" : text;
}

window_rule when_caption(std::wstring part) { return window_rule().caption(std::move(part)); }

window_rule when_message(std::wstring part) {
    return window_rule().message_box().has_text(message_box_text_id, std::move(part));
}

window_rule when_control(int id) { return window_rule().has_control(id); }

window_rule when_any_window() { return window_rule(); }

// ---------------------------------------------------------------------------------------
// run_result

std::vector<const window_info*> run_result::first_readings() const {
    std::vector<const window_info*> found;
    for (const window_info& window : windows) {
        // reread is false only on each window's first reading, so this gives one entry per window
        // ever logged.
        if (!window.reread) found.push_back(&window);
    }
    return found;
}

std::vector<const window_info*> run_result::message_boxes() const {
    std::vector<const window_info*> found;
    for (const window_info* window : first_readings()) {
        if (window->is_message_box()) found.push_back(window);
    }
    return found;
}

std::vector<std::wstring> run_result::message_texts() const {
    std::vector<std::wstring> texts;
    for (const window_info* window : message_boxes()) texts.push_back(window->message_text());
    return texts;
}

// ---------------------------------------------------------------------------------------

run_result run_program(const run_options& options) { return driver(options).run(); }

std::string quote_argument(const std::string& argument) {
    // Only spaces and tabs cause quoting; an empty argument becomes "" so it still counts as one
    // argument.
    if (!argument.empty() && argument.find_first_of(" \t") == std::string::npos) return argument;
    return "\"" + argument + "\"";
}

std::string to_utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call measures and the second converts; with an explicit input size no terminator
    // is counted.
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], length, nullptr,
                        nullptr);
    return result;
}

std::string describe_window(const window_info& window) {
    std::ostringstream out;
    out << (window.reread ? "window " : "WINDOW ") << window.number << (window.reread ? " again: " : ": ")
        << window.class_name << " " << quoted(window.caption);
    if (window.is_message_box()) out << " (message box)";
    if (!window.owner_class.empty()) out << " owned by " << window.owner_class;
    out << "\n";
    for (const control_info& c : window.controls) {
        // Controls are indented 12 spaces plus 2 per depth level, so a direct child (depth 1)
        // starts 14 spaces in.
        out << std::string(12 + 2 * c.depth, ' ') << c.id << " " << c.class_name << " "
            << quoted(c.text, rendered_text_limit);
        if (!c.enabled) out << " disabled";
        if (!c.visible) out << " hidden";
        if (c.password_char) out << " password-char " << quoted(std::wstring(1, c.password_char));
        if (c.focused) out << " focused";
        out << "\n";
    }
    return out.str();
}

}  // namespace zentrel::e2e
