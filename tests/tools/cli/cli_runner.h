// Runs the built zentrel tool (ZENTREL_CLI) as a user runs it, in a scratch directory, and
// reads back its exit status, output and listing.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh directory under the system's temporary directory, removed with everything in it.
class scratch_dir {
public:
    scratch_dir() {
        std::random_device random;
        for (;;) {
            path_ = fs::temp_directory_path() / ("zentrel-cli-" + std::to_string(random()));
            if (fs::create_directory(path_)) break;
        }
    }
    ~scratch_dir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// A word for the shell: single quotes, with each single quote written as '\''.
inline std::string quote(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    return out + "'";
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    const std::string text = read_text(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Runs "PROGRAM ARGUMENTS" (already quoted as needed) with `work` as current directory. With
// a time limit (seconds) the program is stopped when it runs longer, and the status is 124.
inline run_result run_program(const fs::path& work, const std::string& program, const std::string& arguments,
                              int time_limit = 0) {
    const fs::path out = work / ".stdout";
    const fs::path err = work / ".stderr";
    const std::string limit = time_limit > 0 ? "timeout -k 5 " + std::to_string(time_limit) + " " : "";
    const std::string command = "cd " + quote(work.string()) + " && " + limit + quote(program) + " " + arguments + " >" +
                                quote(out.string()) + " 2>" + quote(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    run_result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = read_text(out);
    result.err = read_text(err);
    fs::remove(out);
    fs::remove(err);
    return result;
}

// Runs "zentrel ARGUMENTS" (already quoted as needed) with `work` as current directory.
inline run_result run_zentrel(const fs::path& work, const std::string& arguments, int time_limit = 0) {
    return run_program(work, ZENTREL_CLI, arguments, time_limit);
}

// One line of `zentrel list` that does not start with blanks: its kind (empty for the header
// lines such as "title=...") and its name=value fields. The fields path, name, link and
// title run to the end of the line; a word without "=" belongs to the field before it.
// Indented "name=value" lines (a shortcut's strings) are fields of the line above; "  | "
// lines are its text.
struct listed_object {
    std::string kind;
    std::map<std::string, std::string> fields;
    std::vector<std::string> text;

    std::string field(const std::string& name) const {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string("<missing>") : found->second;
    }
};

inline void parse_fields(const std::string& line, listed_object& object) {
    std::string last;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i == line.size()) break;
        std::size_t end = line.find(' ', i);
        if (end == std::string::npos) end = line.size();
        const std::string word = line.substr(i, end - i);
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            if (last.empty()) {
                object.kind = word;
            } else {
                object.fields[last] += " " + word;
            }
        } else {
            last = word.substr(0, equals);
            if (last == "path" || last == "name" || last == "link" || last == "title") {
                object.fields[last] = line.substr(i + equals + 1);
                return;
            }
            object.fields[last] = word.substr(equals + 1);
        }
        i = end;
    }
}

inline std::vector<listed_object> parse_listing(const std::string& out) {
    std::vector<listed_object> objects;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 4, "  | ") == 0 && !objects.empty()) {
            objects.back().text.push_back(line.substr(4));
        } else if (line.compare(0, 2, "  ") == 0 && !objects.empty()) {
            parse_fields(line.substr(2), objects.back());
        } else {
            objects.emplace_back();
            parse_fields(line, objects.back());
        }
    }
    return objects;
}

}  // namespace cli_test
