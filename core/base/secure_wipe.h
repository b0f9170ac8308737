// Overwrites memory that held a secret (password, key material, key schedule, feedback
// register) with zeros in a way the optimiser cannot drop as a dead store.
#pragma once

#include <cstddef>

namespace zentrel {

inline void secure_wipe(void* memory, std::size_t length) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(memory);
    while (length--) *p++ = 0;
}

}  // namespace zentrel
