// Arbitrary text as the manifest of `zentrel pack` (parse_manifest, the reader behind
// read_manifest). It either refuses with usage_failure "NAME:LINE: reason" for a line of the
// text, or gives entries that hold what the packer may write: every parcel path is one that
// the extractor's name check (core/extract/target_names.h) accepts with the tables the
// extractor uses for its kind, the uninstall name is a single acceptable name, host paths are
// not empty and absolute (relative ones joined to the base), the gradient and the placement
// are one of their words, lines come in order and there is at most one uninstall record.
// Any other exception is a fault.
//
// Each line of the text is also split into words, quoted back and split again: the words
// must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/extract/target_names.h"
#include "core/objects/directory_id_table.h"
#include "tools/cli/failure_report.h"
#include "tools/cli/manifest.h"

namespace {

using zentrel::cli::manifest_entry;
using zentrel::cli::manifest_kind;

const char manifest_name[] = "fuzz.manifest";
const char base_directory[] = "/base";

void require(bool condition) {
    if (!condition) std::abort();
}

bool accepted(const std::u16string& path, const zentrel::directory_id_table* first,
              const zentrel::directory_id_table* second) {
    return !path.empty() && zentrel::check_parcel_path(path, first, second) == zentrel::name_fault::none;
}

// Relative host paths are joined to the (absolute) base.
void check_host_path(const manifest_entry& entry) { require(!entry.source.empty() && entry.source.is_absolute()); }

void check_entry(const manifest_entry& entry) {
    const zentrel::directory_id_table* system = &zentrel::system_id_table();
    const zentrel::directory_id_table* shell = &zentrel::shell_id_table();
    switch (entry.kind) {
    case manifest_kind::file:
    case manifest_kind::file_replace:
        check_host_path(entry);
        require(accepted(entry.target, system, nullptr));
        break;
    case manifest_kind::directory:
        require(accepted(entry.target, system, shell));
        break;
    case manifest_kind::shortcut:
        require(accepted(entry.strings[0], shell, nullptr));
        break;
    case manifest_kind::comment:
    case manifest_kind::splash:
        check_host_path(entry);
        break;
    case manifest_kind::colour_background:
        require(entry.numbers[2] >= 0 && entry.numbers[2] <= 2);
        break;
    case manifest_kind::bitmap_background:
        require(entry.numbers[0] == 0 || entry.numbers[0] == 1);
        check_host_path(entry);
        break;
    case manifest_kind::metafile:
        check_host_path(entry);
        break;
    case manifest_kind::uninstall:
        require(!entry.target.empty() && zentrel::check_single_name(entry.target) == zentrel::name_fault::none);
        check_host_path(entry);
        break;
    }
}

// The line number of a refusal "NAME:LINE: reason".
unsigned refused_line(const std::string& text) {
    const std::string prefix = std::string(manifest_name) + ":";
    require(text.compare(0, prefix.size(), prefix) == 0);
    std::size_t at = prefix.size();
    unsigned line = 0;
    require(at < text.size() && text[at] >= '1' && text[at] <= '9');
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') line = line * 10 + (text[at++] - '0');
    require(text.compare(at, 2, ": ") == 0 && text.size() > at + 2);
    return line;
}

std::string quoted(const std::string& word) {
    std::string out = "\"";
    for (char c : word) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

void check_split(const std::string& line) {
    const std::optional<std::vector<std::string>> words = zentrel::cli::split_manifest_line(line);
    if (!words) return;
    std::string again;
    for (const std::string& word : *words) again += (again.empty() ? "" : " ") + quoted(word);
    const std::optional<std::vector<std::string>> back = zentrel::cli::split_manifest_line(again);
    require(back && *back == *words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    unsigned lines = 0;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            ++lines;
            check_split(line);
        }
    }

    std::vector<manifest_entry> entries;
    try {
        entries = zentrel::cli::parse_manifest(text, manifest_name, base_directory);
    } catch (const zentrel::cli::usage_failure& failure) {
        const unsigned line = refused_line(failure.text);
        require(line >= 1 && line <= lines);
        return 0;
    }
    unsigned previous_line = 0;
    unsigned uninstall_records = 0;
    for (const manifest_entry& entry : entries) {
        require(entry.line > previous_line && entry.line <= lines);
        previous_line = entry.line;
        if (entry.kind == manifest_kind::uninstall) ++uninstall_records;
        check_entry(entry);
    }
    require(uninstall_records <= 1);
    return 0;
}
