// The shell link identifiers the extractor defines itself are those of the system's headers
// and library. The ANSI interface is only used before the NT family, so no run under Wine
// would notice a wrong one.
#include "win32/platform/shell_link_ids.h"

#include <windows.h>
#include <objidl.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

namespace zentrel {
namespace {

struct identifier_case {
    const char* name;
    const GUID& ours;
    const GUID& system;
};

TEST(shell_link_ids, equal_the_system_identifiers) {
    const identifier_case cases[] = {
        {"CLSID_ShellLink", shell_link_class, CLSID_ShellLink},
        {"IID_IShellLinkA", shell_link_ansi_interface, IID_IShellLinkA},
        {"IID_IShellLinkW", shell_link_wide_interface, IID_IShellLinkW},
        {"IID_IPersistFile", persist_file_interface, IID_IPersistFile},
    };
    for (const identifier_case& c : cases) {
        EXPECT_TRUE(IsEqualGUID(c.ours, c.system)) << c.name;
    }
}

}  // namespace
}  // namespace zentrel
