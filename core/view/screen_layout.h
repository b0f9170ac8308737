// The arithmetic behind the screen background and the splash picture, without any window:
// gradient colours, the checks of a bitmap file's headers, and centring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrel {

// Rounds one gradient channel value: up when the remainder of v divided by 2.0 is above 0.5,
// down otherwise (so 2.4 gives 2, 2.6 gives 3, 1.2 gives 2, 0.3 gives 0). Values outside
// 0..255 are held at the nearest end.
std::uint8_t round_gradient_channel(double value);

// The colours of the count strips of a gradient from first towards second (colour references:
// red in bits 0-7, green 8-15, blue 16-23). Each channel moves by (second - first) / count a
// strip, so the last strip is one step short of second. A count of 0 or below gives none.
std::vector<std::uint32_t> gradient_strips(std::uint32_t first, std::uint32_t second, int count);

// Sizes of the bitmap file header and of the only information header the loader accepts.
constexpr std::size_t bitmap_file_header_size = 14;
constexpr std::size_t bitmap_info_header_size = 40;
constexpr std::size_t bitmap_headers_size = bitmap_file_header_size + bitmap_info_header_size;
// Widest and highest picture accepted on either axis.
constexpr std::int32_t bitmap_max_side = 32767;

// Where the parts of a bitmap file are and how large the packed picture is.
struct bitmap_layout {
    std::uint32_t header_size;   // information header as the file gives it (40 or more)
    std::uint32_t entries;       // colour-table entries, 4 bytes each
    std::uint32_t image_size;    // bytes of pixel bits
    std::uint32_t bits_offset;   // where the bits start in the file
    std::uint32_t packed_size;   // header_size + 4 * entries + image_size
};

// Checks the first bytes of a bitmap file (start holds min(available, 54) bytes of it) against
// the whole file's size, and answers where its parts are. Refused with MSG_INVALID_BITMAP
// (fatal_failure): a type other than "BM"; fewer than 54 bytes; the old 12-byte core header
// or any header shorter than 40 bytes; a header beyond the file; planes other than 1; bit
// depths other than 1, 4, 8, 16, 24 and 32; compressed pictures; a width or height of 0,
// a negative width, or a side above bitmap_max_side; more table entries than the depth
// allows; an image size smaller than the rows need; a table or bits that run past the end of
// the file. No table when colours-used is 0 and the depth is above 8 bits.
bitmap_layout check_bitmap_headers(const std::uint8_t* start, std::size_t available, std::uint64_t file_size);

// Writes the entries and image size of layout into the colours-used and image-size fields of a
// 40-byte information header.
void complete_info_header(std::uint8_t* info, const bitmap_layout& layout);

// One axis of a window placed in the middle of an outer area: a picture shorter than the
// area is centred (offset (outer - size) / 2, truncated) and keeps its size; any other spans
// the area.
struct axis_span {
    int offset;
    int length;
};
axis_span centred_span(int outer, int size);

// Where a block of client length starts inside a picture of size length: its middle when the
// picture is larger ((size - client) / 2, truncated), else 0.
int centred_source_offset(int size, int client);

}  // namespace zentrel
