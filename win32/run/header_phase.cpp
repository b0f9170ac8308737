#include "win32/run/header_phase.h"

#include <string>

#include "win32/run/fatal_error.h"
#include "core/parcel/parcel_layout.h"
#include "win32/run/run_state.h"
#include "win32/platform/text_conversion.h"
#include "core/crypto/decryption_stream.h"
#include "win32/dialogs/comment_viewer.h"

namespace zentrel {

namespace {

// The kept title (at most 79 units) replaces the default; an empty one keeps it. The title is
// shown as stored: an embedded zero unit ends it there.
void take_archive_title() {
    if (header.title_units == 0) return;
    std::size_t length = 0;
    for (; length < header.title.size() && length + 1 < title_buffer_units; ++length) {
        archive_title[length] = static_cast<wchar_t>(header.title[length]);
    }
    archive_title[length] = L'\0';
}

void read_header_comment(byte_source& source) {
    const header_comment_block block = read_header_comment_block(source);
    if (quiet_mode) return;  // read, not inflated, not shown
    const std::u16string comment = inflate_header_comment(block);  // 18020 when it does not inflate
    const bool accepted = show_comment(as_wide(comment.c_str()));
    // Cancel is no error: the run ends before anything is extracted, without a message.
    if (!accepted) ExitProcess(0);
}

}  // namespace

void run_header_phase() {
    sys_file_source source(own_file);
    header = read_header(source, read_header_offset(source));
    take_archive_title();
    if ((header.flags & FLAG_HEADER_COMMENT) != 0) read_header_comment(source);
    check_block_length(header.block_length());
    remaining_length = encrypted_data_length(file_size, own_file.position());
}

}  // namespace zentrel
