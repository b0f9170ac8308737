#include "win32/dialogs/web_site.h"

#include <unknwn.h>

#include "win32/run/fatal_error.h"
#include "win32/platform/system_library.h"

namespace zentrel {

namespace {

using navigate_function = HRESULT(WINAPI*)(IUnknown*, LPCWSTR);

}  // namespace

web_link::web_link() {
    library_ = load_system_library("urlmon.dll");
    if (library_ == nullptr) load_error_ = GetLastError();
}

web_link::~web_link() {
    if (library_ != nullptr) FreeLibrary(library_);
}

void web_link::open() const {
    // A null module would make GetProcAddress search the executable itself.
    if (library_ == nullptr) {
        SetLastError(load_error_);
        fatal_error(MSG_CANT_LINK_WEB_SITE, true);
    }
    const auto navigate = reinterpret_cast<navigate_function>(
        reinterpret_cast<void*>(GetProcAddress(library_, "HlinkNavigateString")));
    if (navigate == nullptr) fatal_error(MSG_CANT_LINK_WEB_SITE, true);
    navigate(nullptr, web_site_address);
}

}  // namespace zentrel
