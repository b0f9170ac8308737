// Ciphertext through the decryption stream into the object parser, with a fixed key. The
// first four input bytes choose the run, the rest is the ciphertext:
//   byte 0     block mode, 0..7 (2..5 are the DES modes; the others pass bytes through, so the
//              fuzzer can also reach the framing checks and the parser with chosen plaintext)
//   byte 1     block length 8 << (byte % 5): 8, 16, 32, 64 or 128
//   bytes 2-3  chunk size - 1, little-endian: how the ciphertext is cut into pushes
// The handler does nothing and accepts every file, so the parser runs every data path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/errors.h"
#include "core/crypto/decryption_stream.h"
#include "core/objects/object_stream.h"
#include "core/base/byte_order.h"

namespace {

const std::uint8_t key_material[16] = {0x6B, 0x1F, 0xA2, 0x39, 0xC4, 0x5D, 0x0E, 0x97,
                                       0x20, 0x31, 0x42, 0x53, 0x64, 0x75, 0x86, 0x97};
const std::uint8_t key_id[16] = {0xC0, 0xFF, 0xEE, 0x00, 0x12, 0x34, 0x56, 0x78,
                                 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0x1E, 0x2D, 0x3C};

class null_handler : public zentrel::object_handler {
public:
    bool uninstall_enabled() const override { return false; }
    void directory(std::uint32_t, const char16_t*, std::size_t) override {}
    bool begin_file(std::uint32_t, std::uint32_t, const zentrel::file_times&, const char16_t*, std::size_t) override {
        return true;
    }
    void begin_uninstaller(std::uint32_t, const zentrel::file_times&, const char16_t*, std::size_t) override {}
    void write_file_data(const std::uint8_t*, std::size_t) override {}
    void finish_file(bool) override {}
    void shortcut_field(unsigned, const char16_t*, std::size_t) override {}
    void colour_background(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void begin_picture(const zentrel::picture_object&) override {}
    void write_picture_data(const std::uint8_t*, std::size_t) override {}
    void finish_picture() override {}
    void comment(const char16_t*, std::size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t mode = data[0] % 8;
    const std::uint32_t block_length = 8u << (data[1] % 5);
    const std::size_t chunk = std::size_t{zentrel::load_le16(data + 2)} + 1;
    data += 4;
    size -= 4;

    null_handler handler;
    zentrel::object_parser parser(handler);
    zentrel::decryption_stream stream(parser);
    stream.set_key(key_material);
    try {
        stream.begin(key_id, block_length, mode);
        for (std::size_t at = 0; at < size; at += chunk) {
            const std::size_t count = size - at < chunk ? size - at : chunk;
            stream.push(data + at, static_cast<std::uint32_t>(count));
        }
        stream.finish();
        if (!stream.secrets_cleared()) std::abort();
    } catch (const zentrel::fatal_failure&) {
    }
    return 0;
}
