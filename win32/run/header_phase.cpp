#include "win32/run/header_phase.h"

#include "core/base/errors.h"
#include "core/parcel/parcel_layout.h"
#include "win32/dialogs/comment_viewer.h"
#include "win32/platform/text_conversion.h"
#include "win32/run/run_state.h"

namespace zentrel {

namespace {

// The kept title (at most 79 units) replaces the default; an empty one keeps it. The title is
// shown as stored: an embedded zero unit ends it there.
void take_archive_title(const parcel_header& read) {
    if (read.title_units == 0) return;
    std::size_t length = 0;
    for (; length < read.title.size() && length + 1 < title_buffer_units; ++length) {
        archive_title[length] = static_cast<wchar_t>(read.title[length]);
    }
    archive_title[length] = L'\0';
}

// The title becomes the caption of every window as soon as it is read; the header comment is
// shown before anything else of the parcel is looked at.
class header_reader : public layout_observer {
public:
    void header_read(const parcel_header& read) override { take_archive_title(read); }

    void comment_block_read(const header_comment_block& block) override {
        if (quiet_mode) return;  // read, not inflated, not shown
        const std::u16string comment = inflate_header_comment(block);  // 18020 when it does not inflate
        const bool accepted = show_comment(archive_title, as_wide(comment.c_str()));
        // Cancel is no error: the run ends before anything is extracted, without a message.
        if (!accepted) throw run_stopped{0};
    }
};

}  // namespace

void run_header_phase() {
    sys_file_source source(own_file);
    header_reader reader;
    layout = read_parcel_layout(source, reader);
}

}  // namespace zentrel
