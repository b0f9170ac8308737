// Overwrites memory that held a secret (password, key material, key schedule, feedback
// register, plaintext) with zeros in a way the optimiser cannot drop as a dead store.
#pragma once

#include <cstddef>

namespace zentrel {

// Defined out of line in its own file (see there for how the stores are kept).
void secure_wipe(void* memory, std::size_t length);

}  // namespace zentrel
