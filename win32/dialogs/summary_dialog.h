// The summary at the end of a run.
#pragma once

#include <cstdint>

namespace zentrel {

struct summary_content {
    const wchar_t* title;              // the archive title, the caption
    std::uint32_t directories_created;
    std::uint32_t files_decrypted;
    std::uint32_t kilobytes;           // the data size as summary_kilobytes gives it
    bool with_web_site;                // the template with thanks and "Web Site>"
};

// Shows the cipher and the figures in a modal dialog. With with_web_site the dialog adds
// thanks and a "Web Site>" button (disabled when "urlmon.dll" does not load), which opens
// the maker's web site after the dialog closes. The dialog closes only through OK or
// "Web Site>"; Esc is ignored. A dialog that cannot be created shows nothing.
void show_summary(const summary_content& content);

}  // namespace zentrel
