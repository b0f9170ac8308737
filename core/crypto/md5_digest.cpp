#include "core/crypto/md5_digest.h"

#include <cstring>

#include "core/base/byte_order.h"
#include "core/base/secure_wipe.h"

// MD5 as RFC 1321 defines it. Contracts: see md5_digest.h.

namespace zentrel {
namespace {

constexpr std::uint32_t initial_state[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

inline std::uint32_t rotate_left(std::uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

// The four step kinds of the four rounds. Each adds the round function of b, c, d, the message
// word and the step's constant to a, rotates a left and adds b.

// F(b, c, d) = (b AND c) OR (NOT b AND d), as d XOR (b AND (c XOR d)).
inline void step_f(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t word, std::uint32_t constant, unsigned shift) {
    a += (d ^ (b & (c ^ d))) + word + constant;
    a = rotate_left(a, shift) + b;
}

// G(b, c, d) = (b AND d) OR (c AND NOT d); the two terms share no bit, so they can be added
// one after the other, which shortens the dependency chain on b.
inline void step_g(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t word, std::uint32_t constant, unsigned shift) {
    a += (c & ~d) + word + constant;
    a += b & d;
    a = rotate_left(a, shift) + b;
}

// H(b, c, d) = b XOR c XOR d.
inline void step_h(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t word, std::uint32_t constant, unsigned shift) {
    a += (b ^ c ^ d) + word + constant;
    a = rotate_left(a, shift) + b;
}

// I(b, c, d) = c XOR (b OR NOT d).
inline void step_i(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                   std::uint32_t word, std::uint32_t constant, unsigned shift) {
    a += (c ^ (b | ~d)) + word + constant;
    a = rotate_left(a, shift) + b;
}

// Compresses one 64-byte block into the state: the 64 steps written out, with the constants
// floor(abs(sin(i)) * 2^32) for i = 1..64 and the message word order and shifts of each round.
void compress(std::uint32_t state[4], const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (unsigned i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
    std::uint32_t a = state[0];
    std::uint32_t b = state[1];
    std::uint32_t c = state[2];
    std::uint32_t d = state[3];

    step_f(a, b, c, d, x[0], 0xD76AA478, 7);
    step_f(d, a, b, c, x[1], 0xE8C7B756, 12);
    step_f(c, d, a, b, x[2], 0x242070DB, 17);
    step_f(b, c, d, a, x[3], 0xC1BDCEEE, 22);
    step_f(a, b, c, d, x[4], 0xF57C0FAF, 7);
    step_f(d, a, b, c, x[5], 0x4787C62A, 12);
    step_f(c, d, a, b, x[6], 0xA8304613, 17);
    step_f(b, c, d, a, x[7], 0xFD469501, 22);
    step_f(a, b, c, d, x[8], 0x698098D8, 7);
    step_f(d, a, b, c, x[9], 0x8B44F7AF, 12);
    step_f(c, d, a, b, x[10], 0xFFFF5BB1, 17);
    step_f(b, c, d, a, x[11], 0x895CD7BE, 22);
    step_f(a, b, c, d, x[12], 0x6B901122, 7);
    step_f(d, a, b, c, x[13], 0xFD987193, 12);
    step_f(c, d, a, b, x[14], 0xA679438E, 17);
    step_f(b, c, d, a, x[15], 0x49B40821, 22);

    step_g(a, b, c, d, x[1], 0xF61E2562, 5);
    step_g(d, a, b, c, x[6], 0xC040B340, 9);
    step_g(c, d, a, b, x[11], 0x265E5A51, 14);
    step_g(b, c, d, a, x[0], 0xE9B6C7AA, 20);
    step_g(a, b, c, d, x[5], 0xD62F105D, 5);
    step_g(d, a, b, c, x[10], 0x02441453, 9);
    step_g(c, d, a, b, x[15], 0xD8A1E681, 14);
    step_g(b, c, d, a, x[4], 0xE7D3FBC8, 20);
    step_g(a, b, c, d, x[9], 0x21E1CDE6, 5);
    step_g(d, a, b, c, x[14], 0xC33707D6, 9);
    step_g(c, d, a, b, x[3], 0xF4D50D87, 14);
    step_g(b, c, d, a, x[8], 0x455A14ED, 20);
    step_g(a, b, c, d, x[13], 0xA9E3E905, 5);
    step_g(d, a, b, c, x[2], 0xFCEFA3F8, 9);
    step_g(c, d, a, b, x[7], 0x676F02D9, 14);
    step_g(b, c, d, a, x[12], 0x8D2A4C8A, 20);

    step_h(a, b, c, d, x[5], 0xFFFA3942, 4);
    step_h(d, a, b, c, x[8], 0x8771F681, 11);
    step_h(c, d, a, b, x[11], 0x6D9D6122, 16);
    step_h(b, c, d, a, x[14], 0xFDE5380C, 23);
    step_h(a, b, c, d, x[1], 0xA4BEEA44, 4);
    step_h(d, a, b, c, x[4], 0x4BDECFA9, 11);
    step_h(c, d, a, b, x[7], 0xF6BB4B60, 16);
    step_h(b, c, d, a, x[10], 0xBEBFBC70, 23);
    step_h(a, b, c, d, x[13], 0x289B7EC6, 4);
    step_h(d, a, b, c, x[0], 0xEAA127FA, 11);
    step_h(c, d, a, b, x[3], 0xD4EF3085, 16);
    step_h(b, c, d, a, x[6], 0x04881D05, 23);
    step_h(a, b, c, d, x[9], 0xD9D4D039, 4);
    step_h(d, a, b, c, x[12], 0xE6DB99E5, 11);
    step_h(c, d, a, b, x[15], 0x1FA27CF8, 16);
    step_h(b, c, d, a, x[2], 0xC4AC5665, 23);

    step_i(a, b, c, d, x[0], 0xF4292244, 6);
    step_i(d, a, b, c, x[7], 0x432AFF97, 10);
    step_i(c, d, a, b, x[14], 0xAB9423A7, 15);
    step_i(b, c, d, a, x[5], 0xFC93A039, 21);
    step_i(a, b, c, d, x[12], 0x655B59C3, 6);
    step_i(d, a, b, c, x[3], 0x8F0CCC92, 10);
    step_i(c, d, a, b, x[10], 0xFFEFF47D, 15);
    step_i(b, c, d, a, x[1], 0x85845DD1, 21);
    step_i(a, b, c, d, x[8], 0x6FA87E4F, 6);
    step_i(d, a, b, c, x[15], 0xFE2CE6E0, 10);
    step_i(c, d, a, b, x[6], 0xA3014314, 15);
    step_i(b, c, d, a, x[13], 0x4E0811A1, 21);
    step_i(a, b, c, d, x[4], 0xF7537E82, 6);
    step_i(d, a, b, c, x[11], 0xBD3AF235, 10);
    step_i(c, d, a, b, x[2], 0x2AD7D2BB, 15);
    step_i(b, c, d, a, x[9], 0xEB86D391, 21);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

}  // namespace

void md5_init(md5_context& context) {
    for (unsigned i = 0; i < 4; ++i) context.state[i] = initial_state[i];
    context.byte_count = 0;
    context.buffered = 0;
}

void md5_update(md5_context& context, const void* data, std::uint32_t length) {
    const std::uint8_t* input = static_cast<const std::uint8_t*>(data);
    context.byte_count += length;
    if (length == 0) return;

    // First complete a partly filled block buffer.
    if (context.buffered != 0) {
        const std::uint32_t room = 64 - context.buffered;
        const std::uint32_t take = length < room ? length : room;
        std::memcpy(context.block + context.buffered, input, take);
        context.buffered += take;
        input += take;
        length -= take;
        if (context.buffered < 64) return;
        compress(context.state, context.block);
        context.buffered = 0;
    }
    // Then every whole block goes through the block buffer too; the copy has a fixed size,
    // which the compiler turns into a few wide moves.
    while (length >= 64) {
        std::memcpy(context.block, input, 64);
        compress(context.state, context.block);
        input += 64;
        length -= 64;
    }
    // The remainder waits in the block buffer.
    std::memcpy(context.block, input, length);
    context.buffered = length;
}

void md5_final(md5_context& context, std::uint8_t digest[16]) {
    // The bit count, taken before padding changes the byte count.
    const std::uint32_t bits_low = context.byte_count << 3;
    const std::uint32_t bits_high = context.byte_count >> 29;

    static const std::uint8_t padding[64] = {0x80};
    const std::uint32_t pad_length = context.buffered < 56 ? 56 - context.buffered : 120 - context.buffered;
    md5_update(context, padding, pad_length);
    std::uint8_t length_field[8];
    store_le32(length_field, bits_low);
    store_le32(length_field + 4, bits_high);
    md5_update(context, length_field, 8);

    for (unsigned i = 0; i < 4; ++i) store_le32(digest + 4 * i, context.state[i]);
    // The context may have held a password: leave nothing of it behind.
    secure_wipe(&context, sizeof context);
}

void md5_digest(const void* data, std::uint32_t length, std::uint8_t digest[16]) {
    md5_context context;
    md5_init(context);
    md5_update(context, data, length);
    md5_final(context, digest);
}

}  // namespace zentrel
