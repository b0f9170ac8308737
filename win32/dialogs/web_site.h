// The maker's web site, opened from the summary and the about box through the system's
// hyperlink navigation ("HlinkNavigateString" in "urlmon.dll").
#pragma once

#include <windows.h>

namespace zentrel {

// The address the about box names and the "Web Site>" buttons open.
constexpr const wchar_t* web_site_address = L"https://www.zentrel.org/";

// "urlmon.dll" from the system directory for the lifetime of one dialog: loaded on
// construction (a failure is kept, not reported: the dialog then disables its "Web Site>"
// button), freed on destruction.
class web_link {
public:
    web_link();
    ~web_link();
    web_link(const web_link&) = delete;
    web_link& operator=(const web_link&) = delete;

    bool available() const { return library_ != nullptr; }
    // Navigates to web_site_address (no host object; the result is not examined). Without the
    // library or its "HlinkNavigateString" it fails with 18230 and the system's text for the
    // failed load or look-up.
    void open() const;

private:
    HMODULE library_ = nullptr;
    DWORD load_error_ = 0;
};

}  // namespace zentrel
