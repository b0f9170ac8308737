// Arbitrary bytes as a whole parcel file through the layout reader: trailer, header, title,
// comment block (inflated, and read but skipped), block length and data length. Every outcome
// but a detected failure or an end-of-file error must be a consistent layout.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/base/errors.h"
#include "core/base/memory_source.h"
#include "core/parcel/parcel_layout.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_once(data, size, false);
    read_once(data, size, true);
    return 0;
}
