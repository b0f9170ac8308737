// Plaintext straight into the object parser. The first two input bytes choose the run, the
// rest is the object stream:
//   byte 0  bits 0-2: longest run, one of 1, 2, 3, 7, 16, 255, 4096, 16384 bytes;
//           bit 3: runs of random length up to that (else all of it);
//           bit 4: an empty run before every run
//   byte 1  seed of the run lengths and of the handler's answers: begin_file writes the
//           file when the next bit of the seed is set, else skips it; with bit 7 clear the
//           handler reports the uninstall record as done once its data is finished, as the
//           extractor does
// The handler does no work but checks what the parser promises: strings of at most
// max_string_units code units with a zero after them, data pieces of 1 to 16384 bytes only
// inside a file or picture, each object finished once. A broken promise aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/errors.h"
#include "core/objects/object_stream.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void check_string(const char16_t* text, std::size_t length) {
    require(length <= zentrel::max_string_units);
    require(text[length] == 0);
}

class checking_handler : public zentrel::object_handler {
public:
    explicit checking_handler(std::uint32_t seed) : seed_(seed) {}

    void object_started(std::uint32_t) override { require(!file_open_ && !picture_open_); }
    bool uninstall_enabled() const override { return uninstall_done_; }
    void directory(std::uint32_t, const char16_t* path, std::size_t length) override { check_string(path, length); }
    bool begin_file(std::uint32_t tag, std::uint32_t, const zentrel::file_times&, const char16_t* path,
                    std::size_t length) override {
        require(tag == zentrel::TAG_FILE_ASK || tag == zentrel::TAG_FILE_REPLACE);
        check_string(path, length);
        begin(file_open_);
        written_ = next_bit();
        return written_;
    }
    void begin_uninstaller(std::uint32_t, const zentrel::file_times&, const char16_t* name,
                           std::size_t length) override {
        require(!uninstall_done_);
        check_string(name, length);
        begin(file_open_);
        written_ = true;
        uninstaller_ = true;
    }
    void write_file_data(const std::uint8_t* data, std::size_t length) override {
        require(file_open_ && written_);
        check_piece(data, length);
    }
    void finish_file(bool written) override {
        require(file_open_ && written == written_);
        file_open_ = false;
        if (uninstaller_ && (seed_ & 0x80) == 0) uninstall_done_ = true;
        uninstaller_ = false;
    }
    void shortcut_field(unsigned index, const char16_t* text, std::size_t length) override {
        require(index >= 1 && index <= 5);
        check_string(text, length);
    }
    void colour_background(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void begin_picture(const zentrel::picture_object&) override { begin(picture_open_); }
    void write_picture_data(const std::uint8_t* data, std::size_t length) override {
        require(picture_open_);
        check_piece(data, length);
    }
    void finish_picture() override {
        require(picture_open_);
        picture_open_ = false;
    }
    void comment(const char16_t* text, std::size_t length) override {
        require(text[length] == 0);
        // Reads the whole text, so that a sanitizer sees any unwritten or freed unit.
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < length; ++i) sum += text[i];
        sink_ = sum;
    }

private:
    void begin(bool& open) {
        require(!file_open_ && !picture_open_);
        open = true;
    }
    void check_piece(const std::uint8_t* data, std::size_t length) {
        require(length >= 1 && length <= 16384);
        sink_ += data[0] + data[length - 1];
    }
    bool next_bit() {
        bool bit = (seed_ >> bit_index_) & 1;
        bit_index_ = (bit_index_ + 1) % 7;
        return bit;
    }

    std::uint32_t seed_;
    unsigned bit_index_ = 0;
    bool file_open_ = false;
    bool picture_open_ = false;
    bool written_ = false;
    bool uninstaller_ = false;
    bool uninstall_done_ = false;
    volatile std::uint32_t sink_ = 0;
};

const std::size_t longest_runs[8] = {1, 2, 3, 7, 16, 255, 4096, 16384};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t shape = data[0];
    const std::uint8_t seed = data[1];
    const std::size_t longest = longest_runs[shape & 7];
    const bool random_lengths = (shape & 0x08) != 0;
    const bool empty_runs = (shape & 0x10) != 0;
    data += 2;
    size -= 2;

    checking_handler handler(seed);
    zentrel::object_parser parser(handler);
    std::uint32_t random = seed * 2654435761u + 1;
    try {
        parser.reset();
        for (std::size_t at = 0; at < size;) {
            std::size_t run = longest;
            if (random_lengths) {
                random = random * 1103515245u + 12345u;
                run = 1 + (random >> 8) % longest;
            }
            if (run > size - at) run = size - at;
            if (empty_runs) parser.feed(data + at, 0);
            parser.feed(data + at, run);
            at += run;
        }
        parser.check_end();
    } catch (const zentrel::fatal_failure& failure) {
        require(!failure.with_system_text);
    }
    return 0;
}
