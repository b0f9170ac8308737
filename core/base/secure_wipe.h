// Overwrites memory that held a secret (password, key material, key schedule, feedback
// register) with zeros in a way the optimiser cannot drop as a dead store.
#pragma once

#include <cstddef>

namespace zentrel {

// Stores zero into every byte through a volatile pointer. Defined in its own file, out of
// line, so that the fuzz build can leave this loop without coverage instrumentation (it has
// nothing to explore, and a callback per byte made the wipe of a 16 KiB buffer dominate).
void secure_wipe(void* memory, std::size_t length);

}  // namespace zentrel
