// MD5 (RFC 1321). The extractor digests its own file with it and turns passwords into keys.
//
// The byte count is 32 bits wide, as the parcel format has always had it: a digested region
// must be shorter than 4 GiB, within which the result is exactly RFC 1321's MD5.
#pragma once

#include <cstdint>

namespace zentrel {

struct md5_context {
    std::uint32_t state[4];     // a, b, c, d
    std::uint32_t byte_count;   // bytes fed since md5_init
    std::uint32_t buffered;     // bytes waiting in block, 0..63
    std::uint8_t block[64];     // the partial input block
};

void md5_init(md5_context& context);
void md5_update(md5_context& context, const void* data, std::uint32_t length);
// Pads, appends the bit count and writes a, b, c, d little-endian into digest. Then wipes the
// whole context, which may have held a password: md5_init before using it again.
void md5_final(md5_context& context, std::uint8_t digest[16]);
// md5_init, md5_update, md5_final in one call.
void md5_digest(const void* data, std::uint32_t length, std::uint8_t digest[16]);

}  // namespace zentrel
