// The administrator queries of the privilege check. Under Wine the local account database
// reports the current user with privilege level 0 (guest), while the process runs with the
// full token of an administrator on a system of version 6.1: the account says "not an
// administrator", the token says "an administrator", and from NT 6 on the token decides.
#include "win32/dialogs/privilege_warning.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "win32/platform/access_token.h"
#include "win32/platform/os_platform.h"

namespace zentrel {
namespace {

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(account_is_administrator, unloads_the_network_library_it_loaded) {
    ASSERT_EQ(GetModuleHandleA("netapi32.dll"), nullptr) << "loaded before the test";
    account_is_administrator();
    EXPECT_EQ(GetModuleHandleA("netapi32.dll"), nullptr);
}

TEST(account_is_administrator, the_guest_account_of_wine_is_not_an_administrator) {
    if (!running_under_wine()) GTEST_SKIP() << "the answer depends on the account";
    EXPECT_FALSE(account_is_administrator());
    EXPECT_FALSE(account_is_administrator()) << "a second query gives the same answer";
}

TEST(is_administrator, from_nt_6_on_the_token_decides_not_the_account) {
    if (!running_under_wine()) GTEST_SKIP() << "the answers depend on the account and the token";
    ASSERT_TRUE(is_nt_6_or_later());
    ASSERT_TRUE(process_is_elevated_administrator());
    ASSERT_FALSE(account_is_administrator());
    EXPECT_TRUE(is_administrator());
}

}  // namespace
}  // namespace zentrel
