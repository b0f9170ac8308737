// `zentrel list` and `zentrel test`: read a parcel as the extractor reads it, without
// writing anything. Both verify the digest, read the header, obtain the key, decipher the
// whole data region and run every object through the object parser, inflating every block;
// list prints each object as it completes, test prints only the verdict "OK".
#pragma once

#include <optional>
#include <string>

#include "credentials.h"

namespace zentrel::cli {

struct inspect_options {
    std::string parcel;
    credential_options credentials;  // the password or key file
    bool print_objects = true;  // list: true, test: false
    bool quiet = false;          // test: no progress
    bool json = false;           // list: one JSON document instead of lines
};

// Exit status; failures are thrown for run_reported.
int run_inspect(inspect_options& options);

}  // namespace zentrel::cli
