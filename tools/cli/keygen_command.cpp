#include "keygen_command.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "failure_report.h"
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

}  // namespace

int run_keygen(const keygen_options& options) {
    // Parcels made with a key file open only with that file: never replace one by accident.
    std::error_code error;
    if (!options.force && std::filesystem::exists(std::filesystem::symlink_status(options.output, error))) {
        throw tool_failure{options.output + " exists; a key file is not replaced unless --force is given"};
    }
    const key_file file = generate_key_file(options.records);
    try {
        write_key_file(options.output, file);
    } catch (const std::runtime_error& failure) {
        throw tool_failure{failure.what()};
    }
    std::printf("key-file-id=%s\n", hex_id(file.file_id).c_str());
    for (const key_file_record& record : file.records) std::printf("record=%s\n", hex_id(record.id).c_str());
    return EXIT_STATUS_OK;
}

}  // namespace zentrel::cli
