// Replays saved fuzz inputs without libFuzzer: every file named on the command line, and
// every regular file below every directory named there (in name order), is passed once to
// the target's LLVMFuzzerTestOneInput. A crash or sanitizer report ends the program; a
// path that cannot be read is reported and makes the exit code 1, otherwise it is 0.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool read_whole_file(const fs::path& path, std::vector<std::uint8_t>& contents) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    contents.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

void report_unreadable(const fs::path& path, bool& ok) {
    std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
    ok = false;
}

std::vector<fs::path> inputs_of(const fs::path& argument, bool& ok) {
    std::error_code error;
    if (fs::is_regular_file(argument, error)) return {argument};
    if (!fs::is_directory(argument, error)) {
        report_unreadable(argument, ok);
        return {};
    }
    std::vector<fs::path> paths;
    for (fs::recursive_directory_iterator it(argument, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error)) paths.push_back(it->path());
    }
    if (error) report_unreadable(argument, ok);
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

int main(int argc, char** argv) {
    bool ok = true;
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& path : inputs_of(argv[i], ok)) {
            std::vector<std::uint8_t> contents;
            if (!read_whole_file(path, contents)) {
                report_unreadable(path, ok);
                continue;
            }
            // A valid pointer even for an empty input, as libFuzzer passes one.
            const std::uint8_t empty = 0;
            LLVMFuzzerTestOneInput(contents.empty() ? &empty : contents.data(), contents.size());
            ++replayed;
        }
    }
    std::printf("replayed %lu inputs\n", static_cast<unsigned long>(replayed));
    return ok ? 0 : 1;
}
