// Obtaining the parcel's key: a password (switch /p or the password dialog) or a record of a
// key file (switch /k, the ZTDEFKEY environment variable, or the open-file dialog).
#pragma once

#include "core/crypto/decryption_stream.h"

namespace zentrel {

// Sets the stream's DES key from the header's key source (set_parcel_key with the
// extractor's sources). Cancel in a dialog stops the run with exit code 1 and no message
// (run_stopped); raw and invalid key ids fail with their message.
void acquire_key(decryption_stream& stream);

}  // namespace zentrel
