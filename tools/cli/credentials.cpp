#include "credentials.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/base/secure_wipe.h"
#include "failure_report.h"
#include "host_file.h"
#include "text_codec.h"

namespace zentrel::cli {
namespace {

const char* const ways_to_give_a_key =
    "give --password or --key-file (or --password-file FILE, --password-fd N, the environment variable "
    "ZENTREL_PASSWORD, or run on a terminal to be asked)";

// A file descriptor opened here, closed on every path.
class owned_descriptor {
public:
    explicit owned_descriptor(int fd) : fd_(fd) {}
    ~owned_descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

enum class line_result { complete, too_long, read_error };

// Reads up to the first line feed (not included) or the end of input, one byte at a time so
// that nothing after the line is taken from a shared descriptor. A carriage return before
// the line feed is dropped too. line has room reserved for every byte it can take, so no
// copy of the secret is left behind by a reallocation.
line_result read_first_line(int fd, std::string& line) {
    line.reserve(max_password_line_bytes + 1);
    for (;;) {
        char byte;
        const ssize_t count = ::read(fd, &byte, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return line_result::read_error;
        if (count == 0 || byte == '\n') break;
        if (line.size() == max_password_line_bytes) return line_result::too_long;
        line.push_back(byte);
        byte = 0;
    }
    if (!line.empty() && line.back() == '\r') {
        line.back() = 0;
        line.pop_back();
    }
    return line_result::complete;
}

// Fills line with the first line of a file or descriptor, named `what` in failures; an empty
// line is refused. Every password is read into its final place: a moved short string would
// leave its bytes behind in the object it came from.
void read_password_line(int fd, const std::string& what, std::string& line) {
    const line_result result = read_first_line(fd, line);
    if (result == line_result::read_error) {
        const std::string reason = std::strerror(errno);
        wipe_string(line);
        throw usage_failure{"cannot read the password from " + what + ": " + reason};
    }
    if (result == line_result::too_long) {
        wipe_string(line);
        throw usage_failure{"the first line of " + what + " is longer than a password can be (" +
                            std::to_string(max_password_units) + " characters)"};
    }
    if (line.empty()) throw usage_failure{"the first line of " + what + " is empty: it must hold the password"};
}

void password_from_file(const std::string& path, std::string& password) {
    const owned_descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) throw usage_failure{"cannot open the password file " + path + ": " + std::strerror(errno)};
    read_password_line(fd.get(), "the password file " + path, password);
}

void password_from_descriptor(int fd, std::string& password) {
    if (fd < 0) throw usage_failure{"--password-fd takes a file descriptor number (0 or more)"};
    read_password_line(fd, "file descriptor " + std::to_string(fd), password);
}

// The variable's value; the copy in this process's environment is wiped and removed so that
// nothing started later inherits it.
bool password_from_environment(std::string& password) {
    char* value = std::getenv(password_variable);
    if (value == nullptr) return false;
    const std::size_t length = std::strlen(value);
    password.reserve(length + 1);
    password.append(value, length);
    secure_wipe(value, length);
    ::unsetenv(password_variable);
    return true;
}

// The terminal's settings before and while echo is off, for the signal handler, which
// restores echo when the person interrupts or suspends the prompt. Plain globals: a signal
// handler can reach nothing else.
int prompt_terminal = -1;
termios prompt_saved_settings;
termios prompt_quiet_settings;
volatile std::sig_atomic_t prompt_echo_off = 0;

const int prompt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Restores echo, then lets the signal do what it would have done. Only a stop (Ctrl-Z)
// comes back here, when the process is continued: then echo goes off again and the handler
// is back in place for the rest of the prompt.
extern "C" void restore_terminal_on_signal(int signal_number) {
    const int saved_errno = errno;
    if (prompt_echo_off) ::tcsetattr(prompt_terminal, TCSANOW, &prompt_saved_settings);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    struct sigaction own_action {};
    ::sigaction(signal_number, &default_action, &own_action);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    ::raise(signal_number);
    ::sigaction(signal_number, &own_action, nullptr);
    if (prompt_echo_off) ::tcsetattr(prompt_terminal, TCSANOW, &prompt_quiet_settings);
    errno = saved_errno;
}

// Echo off for the life of the object, and back on at its end and on the signals above
// (those the process does not ignore).
class echo_off {
public:
    explicit echo_off(int terminal) {
        if (::tcgetattr(terminal, &prompt_saved_settings) != 0) return;
        prompt_terminal = terminal;
        prompt_quiet_settings = prompt_saved_settings;
        prompt_quiet_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        prompt_quiet_settings.c_lflag |= ICANON;
        install_handlers();
        prompt_echo_off = 1;
        if (::tcsetattr(terminal, TCSAFLUSH, &prompt_quiet_settings) != 0) prompt_echo_off = 0;
        active_ = true;
    }
    ~echo_off() {
        if (!active_) return;
        if (prompt_echo_off) ::tcsetattr(prompt_terminal, TCSAFLUSH, &prompt_saved_settings);
        prompt_echo_off = 0;
        for (std::size_t i = 0; i < std::size(prompt_signals); ++i) {
            if (installed_[i]) ::sigaction(prompt_signals[i], &previous_[i], nullptr);
        }
        prompt_terminal = -1;
    }
    echo_off(const echo_off&) = delete;
    echo_off& operator=(const echo_off&) = delete;

private:
    void install_handlers() {
        struct sigaction action {};
        action.sa_handler = restore_terminal_on_signal;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(prompt_signals); ++i) {
            installed_[i] = false;
            if (::sigaction(prompt_signals[i], nullptr, &previous_[i]) != 0) continue;
            if (previous_[i].sa_handler == SIG_IGN) continue;  // an ignored signal stays ignored
            installed_[i] = ::sigaction(prompt_signals[i], &action, nullptr) == 0;
        }
    }

    bool active_ = false;
    struct sigaction previous_[std::size(prompt_signals)];
    bool installed_[std::size(prompt_signals)];
};

void write_text(int fd, const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t count = ::write(fd, text, left);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        text += count;
        left -= static_cast<std::size_t>(count);
    }
}

// Asks on the terminal with echo off; the question comes once echo is off, so nothing typed
// after it is shown. The line feed the person types is not echoed, so one is written after
// the answer.
void ask(int terminal, const char* question, std::string& answer) {
    line_result result;
    {
        echo_off quiet(terminal);
        write_text(terminal, question);
        result = read_first_line(terminal, answer);
    }
    write_text(terminal, "\n");
    if (result != line_result::complete) {
        wipe_string(answer);
        throw usage_failure{result == line_result::too_long ? "the password typed is too long"
                                                            : "cannot read the password from the terminal"};
    }
    if (answer.empty()) throw usage_failure{"no password typed"};
}

// A new password is typed twice; both must be the same.
void ask_new_password(int terminal, std::string& password) {
    ask(terminal, "New password: ", password);
    std::string again;
    try {
        ask(terminal, "Repeat the password: ", again);
    } catch (...) {
        wipe_string(again);
        throw;
    }
    const bool same = password == again;
    wipe_string(again);
    if (!same) throw usage_failure{"passwords do not match"};
}

// Asks on the controlling terminal when standard input is one; false otherwise.
bool password_from_prompt(password_purpose purpose, std::string& password) {
    if (!::isatty(STDIN_FILENO)) return false;
    const owned_descriptor terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (terminal.get() < 0) return false;
    if (purpose == password_purpose::existing) {
        ask(terminal.get(), "Password: ", password);
    } else {
        ask_new_password(terminal.get(), password);
    }
    return true;
}

// Fills password from the first source given; false when there is none.
bool read_password(credential_options& options, password_purpose purpose, std::string& password) {
    if (options.password_file) {
        password_from_file(*options.password_file, password);
        return true;
    }
    if (options.password_fd) {
        password_from_descriptor(*options.password_fd, password);
        return true;
    }
    if (password_from_environment(password)) return true;
    return password_from_prompt(purpose, password);
}

}  // namespace

void resolve_password(credential_options& options, password_purpose purpose) {
    if (options.password || options.key_file) return;
    // The text is read into the options' own string, which the caller's guard wipes on every
    // path, failures halfway through included.
    options.password.emplace();
    if (!read_password(options, purpose, *options.password)) {
        options.password.reset();
        throw usage_failure{ways_to_give_a_key};
    }
}

void wipe_credentials(credential_options& options) {
    if (options.password) wipe_string(*options.password);
    options.password.reset();
}

std::u16string prepare_password(const std::string& argument) {
    std::optional<std::u16string> wide = utf8_to_utf16(argument);
    if (!wide) throw usage_failure{"the password is not valid UTF-8"};
    std::u16string password = normalize_spaces(*wide);
    wipe_string(*wide);
    if (password.empty()) throw usage_failure{std::string(), MSG_EMPTY_PASSWORD};
    return password;
}

std::size_t character_count(const std::u16string& text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        const bool pair = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair) ++i;
        ++count;
    }
    return count;
}

void wipe_string(std::u16string& text) {
    secure_wipe(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

void wipe_string(std::string& text) {
    secure_wipe(text.data(), text.size());
    text.clear();
}

}  // namespace zentrel::cli

namespace zentrel::cli {

namespace {

void require_credential(bool given, const char* needed) {
    if (!given) throw tool_failure{std::string("this parcel is encrypted with ") + needed};
}

}  // namespace

option_keys::option_keys(credential_options& options) : key_file_(options.key_file) {
    if (options.password) {
        password_ = prepare_password(*options.password);
        wipe_string(*options.password);
    }
}

option_keys::~option_keys() {
    if (password_) wipe_string(*password_);
}

void option_keys::password(std::u16string& text) {
    require_credential(password_.has_value(),
                      "a password: give --password, --password-file, --password-fd or ZENTREL_PASSWORD instead of --key-file");
    text = *password_;
    wipe_string(*password_);
}

std::unique_ptr<byte_source> option_keys::next_key_file() {
    require_credential(key_file_.has_value(), "a key file: give --key-file");
    return std::make_unique<host_file_source>(*key_file_);
}

void option_keys::key_file_refused(message_id reason) { fail(reason); }

opened_parcel open_parcel(byte_source& parcel, read_observer* observer) {
    verify_parcel_digest(parcel, observer);
    opened_parcel opened{read_parcel_layout(parcel, false), key_source::invalid};
    opened.source = parcel_key_source(opened.layout.header);
    return opened;
}

}  // namespace zentrel::cli
