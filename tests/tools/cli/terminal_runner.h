// Runs the built zentrel tool on a pseudo-terminal, as a person at a terminal runs it: the
// terminal is its standard input, output and error and its controlling terminal. Answers
// are typed when a question appears; everything the terminal shows is read back, together
// with the terminal's settings after the run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/tools/cli/cli_runner.h"

namespace cli_test {

struct terminal_result {
    int status = -1;         // exit status, or -1 when ended by a signal
    int signal_number = 0;   // the signal that ended it
    std::string screen;      // everything written to the terminal (line ends as CR LF)
    bool echo_after = false; // the terminal echoes again after the run
};

// What to type: when `question` has appeared on the screen (since the last answer), types
// `text` and a line end, or `text` alone when `line_end` is false (a control character).
struct typed_answer {
    std::string question;
    std::string text;
    bool line_end = true;
};

namespace detail {

// Reads what the terminal shows until the program has closed it or the time is up.
inline bool read_screen(int master, std::string& screen, std::chrono::steady_clock::time_point deadline) {
    pollfd poll_fd{master, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count <= 0) return false;  // EIO: every copy of the terminal's other side is closed
    screen.append(buffer, static_cast<std::size_t>(count));
    return true;
}

}  // namespace detail

// Runs zentrel with `arguments` (one word each, no shell) in `work`, with ZENTREL_PASSWORD
// removed from its environment. Gives up after ten seconds and kills it.
inline terminal_result run_on_terminal(const fs::path& work, const std::vector<std::string>& arguments,
                                       const std::vector<typed_answer>& answers = {}) {
    terminal_result result;
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 120;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return result;
    if (child == 0) {
        std::vector<char*> argv;
        std::string program = ZENTREL_CLI;
        argv.push_back(program.data());
        std::vector<std::string> words = arguments;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        ::unsetenv("ZENTREL_PASSWORD");
        if (::chdir(work.c_str()) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t next_answer = 0;
    std::size_t looked_from = 0;
    while (detail::read_screen(master, result.screen, deadline)) {
        if (next_answer == answers.size()) continue;
        const typed_answer& answer = answers[next_answer];
        const std::size_t found = result.screen.find(answer.question, looked_from);
        if (found == std::string::npos) continue;
        const std::string typed = answer.text + (answer.line_end ? "\n" : "");
        if (::write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) break;
        looked_from = found + answer.question.size();
        ++next_answer;
    }
    termios settings{};
    if (::tcgetattr(master, &settings) == 0) result.echo_after = (settings.c_lflag & ECHO) != 0;

    int raw = 0;
    while (::waitpid(child, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &raw, 0);
            break;
        }
        ::usleep(10000);
    }
    ::close(master);
    if (WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) result.signal_number = WTERMSIG(raw);
    return result;
}

}  // namespace cli_test
