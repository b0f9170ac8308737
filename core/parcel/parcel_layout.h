// The parcel's layout behind the extractor image, and the reading of its header.
//
//   executable image   0 .. H-1       the extractor (covered by the digest, otherwise ignored)
//   header             H              58 + 2N bytes:
//                        0  u32  header_flags
//                        4  5xu32 cipher_params P0..P4 (P1 block length, P4 block mode)
//                       24  16   key_file_id
//                       40  16   key_id
//                       56  u16  N, title length in UTF-16 code units
//                       58  2N   title, UTF-16LE, not terminated
//   comment block      only with flag bit 31: u32 M (code units), u32 K (bytes), K bytes of a
//                      zlib stream that inflates to M UTF-16LE code units
//   encrypted data     D = file size - data start - 20 bytes
//   trailer            u32 header offset H, then the 16-byte MD5 of every byte before it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/byte_source.h"

namespace zentrel {

constexpr std::uint32_t trailer_size = 20;
constexpr std::uint32_t digest_size = 16;
constexpr std::uint32_t header_fixed_size = 58;
constexpr std::uint32_t max_title_units = 79;  // archive_title holds 80 units with its terminator
// The largest header comment accepted, in code units (32 MiB of text). The comment is held
// whole in memory while it is shown, and M is taken from the file before anything of it has
// been inflated: a few bytes of parcel must not make a reader allocate gigabytes.
constexpr std::uint32_t max_comment_units = 1u << 24;

enum header_flag : std::uint32_t {
    FLAG_NO_SUMMARY = 1u << 3,
    FLAG_CASE_INSENSITIVE_PASSWORD = 1u << 4,
    FLAG_SECOND_SUMMARY = 1u << 18,
    FLAG_CHECK_PRIVILEGES = 1u << 20,
    FLAG_ASK_TARGET_DIRECTORY = 1u << 29,
    FLAG_HEADER_COMMENT = 1u << 31,
};

struct parcel_header {
    std::uint32_t header_offset = 0;
    std::uint32_t flags = 0;
    std::uint32_t cipher_params[5] = {};
    std::uint8_t key_file_id[16] = {};
    std::uint8_t key_id[16] = {};
    std::uint16_t title_units = 0;         // N as stored
    std::u16string title;                  // the kept part: at most 79 units, as stored
    std::uint32_t block_length() const { return cipher_params[1]; }
    std::uint32_t block_mode() const { return cipher_params[4]; }
};

struct header_comment_block {
    std::uint32_t units = 0;               // M
    std::vector<std::uint8_t> compressed;  // the K bytes
};

// Reads the trailer's header offset (the 4 bytes 20 bytes before the end); a file shorter
// than the trailer is sys_error{SYS_END_OF_FILE}.
std::uint32_t read_header_offset(byte_source& file);
// Seeks to header_offset and reads the fixed fields and the title; the title keeps its first
// 79 code units when N >= 80 and the rest is skipped. Leaves the position after the title.
parcel_header read_header(byte_source& file, std::uint32_t header_offset);
// Reads a header comment block at the current position. A K that cannot fit into what is
// left of the file in front of the trailer fails with MSG_INVALID_DESCRIPTION before any
// allocation.
header_comment_block read_header_comment_block(byte_source& file);
// Inflates the comment into exactly M code units; when the stream inflates to fewer than 2M
// bytes the remaining units are zero. MSG_INVALID_DESCRIPTION when the stream does not inflate
// completely (corrupt, truncated), when it inflates to more than 2M bytes, or when M is above
// max_comment_units or the text cannot be held. The inflated bytes go into a buffer that
// grows with them; the M units of the result are allocated only once the stream has ended.
std::u16string inflate_header_comment(const header_comment_block& block);
// D = file size - data start - 20 as a signed 64-bit value; D <= 0 fails with
// MSG_INVALID_DATA_FILE.
std::int64_t encrypted_data_length(std::uint64_t file_size, std::uint64_t data_start);

struct parcel_layout {
    parcel_header header;
    bool has_comment = false;
    std::u16string comment;         // inflated only by the skip_comment form below
    std::uint64_t data_start = 0;
    std::int64_t data_length = 0;
};

// What the layout reader hands to its caller while it reads, in file order.
class layout_observer {
public:
    // The header with its kept title, before anything behind it is read.
    virtual void header_read(const parcel_header& header) = 0;
    // The header comment block (flag bit 31), read but not inflated; the caller inflates
    // and shows it when it wants to (inflate_header_comment).
    virtual void comment_block_read(const header_comment_block& block) = 0;

protected:
    ~layout_observer() = default;
};

// Trailer, header, comment block, block length check and data length, in this order, with
// observer told of the header and the comment block as they are read. The layout's comment
// stays empty: what to do with the block is the observer's business.
parcel_layout read_parcel_layout(byte_source& file, layout_observer& observer);

// The same for readers that show nothing (tests, fuzzing): the comment block is inflated into
// the layout's comment unless skip_comment.
parcel_layout read_parcel_layout(byte_source& file, bool skip_comment);

}  // namespace zentrel
