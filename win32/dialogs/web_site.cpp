/*
 * Keeps urlmon.dll loaded while a web_link lives and, on each open call, looks up
 * HlinkNavigateString and opens the web site with it; a failed load is kept as its error code for
 * open to report.
 */
#include "win32/dialogs/web_site.h"

#include <unknwn.h>

#include "core/base/errors.h"
#include "win32/platform/last_error.h"
#include "win32/platform/system_library.h"

namespace zentrel {

namespace {

using navigate_function = HRESULT(WINAPI*)(IUnknown*, LPCWSTR);

}  // namespace

web_link::web_link() {
    library_ = load_system_library("urlmon.dll");
    // GetLastError is read at once, before another call can overwrite it.
    if (library_ == nullptr) load_error_ = GetLastError();
}

web_link::~web_link() {
    if (library_ != nullptr) FreeLibrary(library_);
}

void web_link::open() const {
    // A null module would make GetProcAddress search the executable itself.
    if (library_ == nullptr) throw fatal_failure{MSG_CANT_LINK_WEB_SITE, true, static_cast<std::int32_t>(load_error_)};
    // The cast through void* turns the FARPROC into the navigate signature.
    const auto navigate = reinterpret_cast<navigate_function>(
        reinterpret_cast<void*>(GetProcAddress(library_, "HlinkNavigateString")));
    if (navigate == nullptr) fail_with_last_error(MSG_CANT_LINK_WEB_SITE);
    navigate(nullptr, web_site_address);
}

}  // namespace zentrel
