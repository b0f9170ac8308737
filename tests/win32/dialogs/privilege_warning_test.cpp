// The administrator query: its answer for the account of the test, and that it leaves no
// library behind. Under Wine the local account database reports the current user with
// privilege level 0 (guest), so the answer there is "not an administrator".
#include "win32/dialogs/privilege_warning.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace zentrel {
namespace {

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(is_administrator, unloads_the_network_library_it_loaded) {
    ASSERT_EQ(GetModuleHandleA("netapi32.dll"), nullptr) << "loaded before the test";
    is_administrator();
    EXPECT_EQ(GetModuleHandleA("netapi32.dll"), nullptr);
}

TEST(is_administrator, the_guest_account_of_wine_is_not_an_administrator) {
    if (!running_under_wine()) GTEST_SKIP() << "the answer depends on the account";
    EXPECT_FALSE(is_administrator());
    EXPECT_FALSE(is_administrator()) << "a second query gives the same answer";
}

}  // namespace
}  // namespace zentrel
