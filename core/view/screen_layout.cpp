/*
 * Computes the strips of a background gradient, checks a bitmap file's headers before its picture
 * is loaded, and centres a window or picture on one axis. check_bitmap_headers reads the file
 * header and the 40-byte information header, fills in counts the file leaves at 0, and sends any
 * inconsistency to fail. complete_info_header then writes those counts into the loaded header.
 */
#include "core/view/screen_layout.h"

#include <cmath>

#include "core/base/errors.h"
#include "core/base/byte_order.h"

namespace zentrel {

std::uint8_t round_gradient_channel(double value) {
    // An odd integer part always has a remainder of at least 1, so any fraction rounds it up: 3.2
    // gives 4, while 4.2 gives 4.
    double rounded = std::fmod(value, 2.0) > 0.5 ? std::ceil(value) : std::floor(value);
    if (!(rounded >= 0.0)) rounded = 0.0;  // also NaN
    if (rounded > 255.0) rounded = 255.0;
    return static_cast<std::uint8_t>(static_cast<int>(rounded) & 0xFF);
}

namespace {

double channel(std::uint32_t colour, int shift) { return static_cast<double>((colour >> shift) & 0xFFu); }

}  // namespace

std::vector<std::uint32_t> gradient_strips(std::uint32_t first, std::uint32_t second, int count) {
    std::vector<std::uint32_t> strips;
    if (count <= 0) return strips;
    strips.reserve(static_cast<std::size_t>(count));
    double value[3];
    double step[3];
    for (int c = 0; c < 3; ++c) {
        value[c] = channel(first, 8 * c);
        // Values accumulate in double and are rounded only per strip. For example, red from 0 to
        // 10 in 3 strips steps by 3.33 and gives 0, 4 and 7.
        step[c] = (channel(second, 8 * c) - value[c]) / count;
    }
    for (int i = 0; i < count; ++i) {
        std::uint32_t colour = 0;
        for (int c = 0; c < 3; ++c) {
            colour |= static_cast<std::uint32_t>(round_gradient_channel(value[c])) << (8 * c);
            value[c] += step[c];
        }
        strips.push_back(colour);
    }
    return strips;
}

namespace {

// Offsets in the file: the file header, then the information header.
constexpr std::size_t type_at = 0;
constexpr std::size_t bits_offset_at = 10;
constexpr std::size_t info_at = bitmap_file_header_size;
// Offsets inside the information header.
constexpr std::size_t header_size_at = 0;
constexpr std::size_t width_at = 4;
constexpr std::size_t height_at = 8;
constexpr std::size_t planes_at = 12;
constexpr std::size_t bit_count_at = 14;
constexpr std::size_t compression_at = 16;
constexpr std::size_t image_size_at = 20;
constexpr std::size_t colours_used_at = 32;

constexpr std::uint16_t bitmap_type = 0x4D42;  // "BM" in file order
constexpr std::uint32_t uncompressed = 0;
// Whole packed pictures stay well inside what a 32-bit process can allocate.
constexpr std::uint64_t max_packed_size = 0x40000000u;

void require(bool condition) {
    if (!condition) fail(MSG_INVALID_BITMAP);
}

bool known_depth(std::uint32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

bitmap_layout check_bitmap_headers(const std::uint8_t* start, std::size_t available, std::uint64_t file_size) {
    require(start != nullptr && available >= 2 && file_size >= 2);
    require(load_le16(start + type_at) == bitmap_type);
    require(available >= bitmap_headers_size && file_size >= bitmap_headers_size);
    const std::uint8_t* info = start + info_at;
    const std::uint32_t header_size = load_le32(info + header_size_at);
    require(header_size >= bitmap_info_header_size);
    // The sum is made in 64 bits, so a huge header size cannot wrap past the check.
    require(info_at + static_cast<std::uint64_t>(header_size) <= file_size);

    const std::int32_t width = static_cast<std::int32_t>(load_le32(info + width_at));
    const std::int32_t height = static_cast<std::int32_t>(load_le32(info + height_at));
    const std::uint32_t bits = load_le16(info + bit_count_at);
    require(load_le16(info + planes_at) == 1);
    require(known_depth(bits));
    require(load_le32(info + compression_at) == uncompressed);
    require(width > 0 && width <= bitmap_max_side);
    require(height != 0 && height >= -bitmap_max_side && height <= bitmap_max_side);

    const std::uint32_t colours_used = load_le32(info + colours_used_at);
    // Depths of 1, 4 or 8 bits allow 2, 16 or 256 entries. Deeper pictures allow up to 256 and
    // default to none.
    const std::uint64_t max_entries = bits <= 8 ? (1u << bits) : 256u;
    require(colours_used <= max_entries);
    const std::uint32_t entries = colours_used != 0 ? colours_used : (bits <= 8 ? (1u << bits) : 0u);

    // A negative height (rows stored top down) counts by its magnitude.
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -static_cast<std::int64_t>(height) : height);
    // Rows are padded to 4 bytes: 24 bits at width 3 give (72 + 31) / 32 * 4 = 12 bytes.
    const std::uint64_t row_bytes = (static_cast<std::uint64_t>(bits) * static_cast<std::uint64_t>(width) + 31) / 32 * 4;
    const std::uint64_t needed = row_bytes * rows;
    const std::uint32_t image_size_field = load_le32(info + image_size_at);
    require(image_size_field == 0 || image_size_field >= needed);
    const std::uint64_t image_size = image_size_field != 0 ? image_size_field : needed;

    const std::uint64_t table_end = info_at + static_cast<std::uint64_t>(header_size) + 4ull * entries;
    require(table_end <= file_size);
    const std::uint32_t bits_offset_field = load_le32(start + bits_offset_at);
    const std::uint64_t bits_offset = bits_offset_field != 0 ? bits_offset_field : table_end;
    // bits_offset is checked against the file size first, so file_size - bits_offset cannot wrap.
    require(bits_offset <= file_size && image_size <= file_size - bits_offset);

    const std::uint64_t packed = static_cast<std::uint64_t>(header_size) + 4ull * entries + image_size;
    // With packed at most 0x40000000, header size, image size and table end all fit in 32 bits, so
    // the casts below lose nothing.
    require(packed <= max_packed_size);
    return bitmap_layout{header_size, entries, static_cast<std::uint32_t>(image_size),
                         static_cast<std::uint32_t>(bits_offset), static_cast<std::uint32_t>(packed)};
}

void complete_info_header(std::uint8_t* info, const bitmap_layout& layout) {
    // These fields may hold 0 in the file; writing the counts the check chose keeps the loaded
    // header in step with layout.
    store_le32(info + colours_used_at, layout.entries);
    store_le32(info + image_size_at, layout.image_size);
}

axis_span centred_span(int outer, int size) {
    // Outer 800 and size 300 give offset 250 and length 300; size 900 gives 0 and 800.
    if (size < outer) return axis_span{(outer - size) / 2, size};
    return axis_span{0, outer};
}

// A picture 1000 wide in a client 600 wide starts its visible part at 200.
int centred_source_offset(int size, int client) { return size > client ? (size - client) / 2 : 0; }

}  // namespace zentrel
