#include "keygen_command.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/secure_wipe.h"
#include "failure_report.h"
#include "output_file.h"
#include "tools/builder/key_file_writer.h"

namespace zentrel::cli {
namespace {

std::string hex_id(const std::uint8_t id[16]) {
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", id[i]);
        text += pair;
    }
    return text;
}

// The key file's bytes, wiped on every way out.
class wiped_bytes {
public:
    explicit wiped_bytes(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    ~wiped_bytes() { secure_wipe(bytes_.data(), bytes_.size()); }
    wiped_bytes(const wiped_bytes&) = delete;
    wiped_bytes& operator=(const wiped_bytes&) = delete;
    const std::vector<std::uint8_t>& get() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Created with owner read and write only, before the key material goes in: the mode is never
// wider, whatever the umask. Without --force an existing file (or link) is refused by the
// creation itself; with it, a complete new file replaces it by renaming.
void write_new_key_file(const keygen_options& options, const key_file& file) {
    const wiped_bytes bytes(serialize_key_file(file));
    try {
        output_file out(options.output, {options.force, S_IRUSR | S_IWUSR, true});
        out.write(bytes.get().data(), bytes.get().size());
        out.commit();
    } catch (const output_exists&) {
        // Parcels made with a key file open only with that file: never replace one by accident.
        throw tool_failure{options.output + " exists; a key file is not replaced unless --force is given"};
    } catch (const builder_error& failure) {
        throw tool_failure{failure.what()};
    }
}

}  // namespace

int run_keygen(const keygen_options& options) {
    const key_file file = generate_key_file(options.records);
    write_new_key_file(options, file);
    std::printf("key-file-id=%s\n", hex_id(file.file_id).c_str());
    for (const key_file_record& record : file.records) std::printf("record=%s\n", hex_id(record.id).c_str());
    return EXIT_STATUS_OK;
}

}  // namespace zentrel::cli
