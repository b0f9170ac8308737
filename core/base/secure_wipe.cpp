#include "core/base/secure_wipe.h"

#include <cstring>

namespace zentrel {

// memset, then an empty assembler statement that takes the pointer and declares that it may
// read any memory: the compiler must assume the zeros are looked at, so it cannot drop the
// memset as a dead store (the same barrier as the Linux kernel's memzero_explicit). A plain
// memset runs at memory speed where a volatile store per byte did not.
void secure_wipe(void* memory, std::size_t length) {
    if (length == 0) return;
    std::memset(memory, 0, length);
    __asm__ __volatile__("" : : "r"(memory) : "memory");
}

}  // namespace zentrel
