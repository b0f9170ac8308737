// Arbitrary bytes as a whole bitmap file through the checks the picture loader makes before
// it allocates anything: check_bitmap_headers sees the first min(size, 54) bytes and the
// file's size, as the loader's first read gives them. An accepted layout must keep what its
// header comment promises, checked here from the file's own fields:
//   the information header is at least 40 bytes and, with the colour table behind it, lies
//   inside the file; the bits (bits_offset, image_size) lie inside the file; the table has
//   no more entries than the depth allows; the image size holds every row; packed_size is
//   header_size + 4 * entries + image_size without wrapping.
// The harness then does what the loader does with an accepted layout: allocates packed_size
// bytes, copies the information header, completes it, and copies the rest of the header, the
// table and the bits from the file. Every copy reads the input in place, so a region outside
// the file is a sanitizer report. A refusal must be MSG_INVALID_BITMAP.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/base/byte_order.h"
#include "core/base/errors.h"
#include "core/view/screen_layout.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The fields the layout is checked against, read from the file itself.
struct file_fields {
    std::uint32_t bits_offset;
    std::uint32_t header_size;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t planes;
    std::uint16_t bit_count;
    std::uint32_t compression;
    std::uint32_t image_size;
    std::uint32_t colours_used;
};

file_fields read_fields(const std::uint8_t* file) {
    const std::uint8_t* info = file + zentrel::bitmap_file_header_size;
    file_fields fields;
    fields.bits_offset = zentrel::load_le32(file + 10);
    fields.header_size = zentrel::load_le32(info);
    fields.width = static_cast<std::int32_t>(zentrel::load_le32(info + 4));
    fields.height = static_cast<std::int32_t>(zentrel::load_le32(info + 8));
    fields.planes = zentrel::load_le16(info + 12);
    fields.bit_count = zentrel::load_le16(info + 14);
    fields.compression = zentrel::load_le32(info + 16);
    fields.image_size = zentrel::load_le32(info + 20);
    fields.colours_used = zentrel::load_le32(info + 32);
    return fields;
}

void check_layout(const std::uint8_t* file, std::size_t size, const zentrel::bitmap_layout& layout) {
    require(size >= zentrel::bitmap_headers_size && file[0] == 'B' && file[1] == 'M');
    const file_fields fields = read_fields(file);
    require(fields.planes == 1 && fields.compression == 0);
    require(fields.bit_count == 1 || fields.bit_count == 4 || fields.bit_count == 8 || fields.bit_count == 16 ||
            fields.bit_count == 24 || fields.bit_count == 32);
    require(fields.width > 0 && fields.width <= zentrel::bitmap_max_side);
    require(fields.height != 0 && fields.height >= -zentrel::bitmap_max_side &&
            fields.height <= zentrel::bitmap_max_side);

    // The information header and the colour table behind it lie inside the file.
    require(layout.header_size == fields.header_size && layout.header_size >= zentrel::bitmap_info_header_size);
    const std::uint64_t max_entries = fields.bit_count <= 8 ? (1u << fields.bit_count) : 256u;
    require(layout.entries <= max_entries);
    require(fields.colours_used == 0 ? layout.entries == (fields.bit_count <= 8 ? max_entries : 0)
                                     : layout.entries == fields.colours_used);
    const std::uint64_t table_end =
        zentrel::bitmap_file_header_size + std::uint64_t{layout.header_size} + 4ull * layout.entries;
    require(table_end <= size);

    // The bits lie inside the file and hold every row.
    require(layout.bits_offset == (fields.bits_offset != 0 ? fields.bits_offset : table_end));
    require(std::uint64_t{layout.bits_offset} + layout.image_size <= size);
    const std::uint64_t rows = fields.height < 0 ? -static_cast<std::int64_t>(fields.height) : fields.height;
    const std::uint64_t row_bytes = (std::uint64_t{fields.bit_count} * static_cast<std::uint64_t>(fields.width) + 31) / 32 * 4;
    require(layout.image_size >= rows * row_bytes);
    require(fields.image_size == 0 || layout.image_size == fields.image_size);

    // The packed picture is exactly its three parts.
    require(std::uint64_t{layout.packed_size} ==
            std::uint64_t{layout.header_size} + 4ull * layout.entries + layout.image_size);
}

// What the loader does with an accepted layout, reading the input in place.
void load_packed_picture(const std::uint8_t* file, const zentrel::bitmap_layout& layout) {
    const std::size_t info_at = zentrel::bitmap_file_header_size;
    std::unique_ptr<std::uint8_t[]> packed(new std::uint8_t[layout.packed_size]);
    std::memcpy(packed.get(), file + info_at, zentrel::bitmap_info_header_size);
    zentrel::complete_info_header(packed.get(), layout);
    require(zentrel::load_le32(packed.get() + 32) == layout.entries);
    require(zentrel::load_le32(packed.get() + 20) == layout.image_size);
    // complete_info_header writes those two fields and nothing else.
    require(std::memcmp(packed.get(), file + info_at, 20) == 0);
    require(std::memcmp(packed.get() + 24, file + info_at + 24, 8) == 0);
    require(std::memcmp(packed.get() + 36, file + info_at + 36, 4) == 0);

    const std::size_t rest = layout.header_size - zentrel::bitmap_info_header_size;
    std::memcpy(packed.get() + zentrel::bitmap_info_header_size, file + zentrel::bitmap_headers_size, rest);
    std::memcpy(packed.get() + layout.header_size, file + info_at + layout.header_size, 4u * layout.entries);
    std::memcpy(packed.get() + layout.header_size + 4u * layout.entries, file + layout.bits_offset, layout.image_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The file in a buffer of its own size, so that any read beyond it is caught.
    std::unique_ptr<std::uint8_t[]> file(new std::uint8_t[size == 0 ? 1 : size]);
    if (size > 0) std::memcpy(file.get(), data, size);
    const std::size_t available = size < zentrel::bitmap_headers_size ? size : zentrel::bitmap_headers_size;
    zentrel::bitmap_layout layout;
    try {
        layout = zentrel::check_bitmap_headers(file.get(), available, size);
    } catch (const zentrel::fatal_failure& failure) {
        require(failure.message == zentrel::MSG_INVALID_BITMAP);
        return 0;
    }
    check_layout(file.get(), size, layout);
    load_packed_picture(file.get(), layout);
    return 0;
}
