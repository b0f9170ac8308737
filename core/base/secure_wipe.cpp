#include "core/base/secure_wipe.h"

namespace zentrel {

void secure_wipe(void* memory, std::size_t length) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(memory);
    while (length--) *p++ = 0;
}

}  // namespace zentrel
