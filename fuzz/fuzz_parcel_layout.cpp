// Arbitrary bytes as a whole parcel file through the layout reader: trailer, header, title,
// comment block (inflated, and read but skipped), block length and data length. Every outcome
// but a detected failure or an end-of-file error must be a consistent layout.
//
// A comment block that is read is also inflated by a plain one-shot inflate into a buffer of
// all 2M bytes when M is at most reference_units, and inflate_header_comment, whose buffer
// grows with the text, must give the same verdict and the same M units.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <zlib.h>

#include "core/base/errors.h"
#include "core/base/memory_source.h"
#include "core/parcel/parcel_layout.h"

namespace {

// Large enough for the growing buffer to double several times.
constexpr std::uint32_t reference_units = 1u << 16;

void require(bool condition) {
    if (!condition) std::abort();
}

// The comment as one Z_FINISH call into the whole capacity reads it; false when refused.
bool inflate_at_once(const zentrel::header_comment_block& block, std::u16string& text) {
    const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[2 * std::size_t{block.units} + 2]);
    std::uint8_t no_input = 0;
    z_stream stream{};
    stream.next_in = block.compressed.empty() ? &no_input : const_cast<std::uint8_t*>(block.compressed.data());
    stream.avail_in = static_cast<uInt>(block.compressed.size());
    stream.next_out = out.get();
    stream.avail_out = static_cast<uInt>(2 * block.units);
    if (inflateInit(&stream) != Z_OK) std::abort();
    const int result = inflate(&stream, Z_FINISH);
    const std::size_t written = 2 * std::size_t{block.units} - stream.avail_out;
    inflateEnd(&stream);
    if (result != Z_STREAM_END) return false;
    text.assign(block.units, u'\0');
    for (std::size_t i = 0; i < written; ++i) {
        text[i / 2] = static_cast<char16_t>(text[i / 2] | (out[i] << (8 * (i % 2))));
    }
    return true;
}

void compare_with_reference(const zentrel::header_comment_block& block) {
    if (block.units > reference_units) return;
    std::u16string expected;
    const bool accepted = inflate_at_once(block, expected);
    try {
        const std::u16string text = zentrel::inflate_header_comment(block);
        require(accepted && text == expected);
    } catch (const zentrel::fatal_failure& failure) {
        require(!accepted && failure.message == zentrel::MSG_INVALID_DESCRIPTION);
    }
}

// Takes the comment block as the layout reader hands it over.
class block_observer : public zentrel::layout_observer {
public:
    void header_read(const zentrel::parcel_header&) override {}
    void comment_block_read(const zentrel::header_comment_block& block) override { compare_with_reference(block); }
};

void read_once(const std::uint8_t* data, std::size_t size, bool skip_comment) {
    zentrel::memory_source file(data, size);
    try {
        const zentrel::parcel_layout layout = zentrel::read_parcel_layout(file, skip_comment);
        const bool consistent =
            layout.data_length > 0 &&
            layout.data_start + static_cast<std::uint64_t>(layout.data_length) + zentrel::trailer_size == size &&
            layout.header.title.size() <= zentrel::max_title_units &&
            (skip_comment || !layout.has_comment || layout.comment.size() <= zentrel::max_comment_units) &&
            (layout.has_comment || layout.comment.empty());
        if (!consistent) std::abort();
    } catch (const zentrel::fatal_failure&) {
    } catch (const zentrel::sys_error& error) {
        if (error.code != zentrel::SYS_END_OF_FILE) std::abort();
    }
}

void compare_comment(const std::uint8_t* data, std::size_t size) {
    zentrel::memory_source file(data, size);
    block_observer observer;
    try {
        zentrel::read_parcel_layout(file, observer);
    } catch (const zentrel::fatal_failure&) {
    } catch (const zentrel::sys_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_once(data, size, false);
    read_once(data, size, true);
    compare_comment(data, size);
    return 0;
}
