#include "core/crypto/des_bitsliced.h"

#include "core/base/secure_wipe.h"

// The parts of the sliced cipher that any processor may run: this file is compiled without
// SSE2. Contracts: see des_bitsliced.h.

namespace zentrel {

bool des_sliced_supported() {
#if defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return true;
#endif
}

void des_sliced_clear_key(des_sliced_schedule& sliced) {
    secure_wipe(&sliced, sizeof sliced);
}

}  // namespace zentrel
