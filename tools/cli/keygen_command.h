// `zentrel keygen`: makes a key file with fresh random identifiers and key records
// (tools/builder/key_file_writer.h has the layout).
#pragma once

#include <string>

namespace zentrel::cli {

struct keygen_options {
    std::string output;
    unsigned records = 1;
    bool force = false;  // replace an existing file (or link: the link itself is replaced)
};

int run_keygen(const keygen_options& options);

}  // namespace zentrel::cli
