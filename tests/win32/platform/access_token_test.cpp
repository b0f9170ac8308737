// The token query of the privilege check, on real tokens of three kinds. Wine starts its
// programs with the full token of an administrator; User Account Control's limited token
// linked to it is not elevated, though Wine keeps the Administrators group enabled in it; a
// token restricted to use the Administrators group for denying only is neither. What Wine
// cannot make is an elevated token without the group.
#include "win32/platform/access_token.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"

namespace zentrel {
namespace {

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// One token handle, closed at the end of the test.
class token_handle {
public:
    token_handle() = default;
    ~token_handle() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    token_handle(const token_handle&) = delete;
    token_handle& operator=(const token_handle&) = delete;
    HANDLE* out() { return &handle_; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = nullptr;
};

TOKEN_ELEVATION_TYPE elevation_type(HANDLE token) {
    TOKEN_ELEVATION_TYPE type{};
    DWORD size = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size));
    return type;
}

// The test's own token, which must be the full one of a split pair for these tests.
class access_token_test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, own_.out()));
        if (elevation_type(own_.get()) != TokenElevationTypeFull) {
            GTEST_SKIP() << "the test does not run with a full administrator token";
        }
    }
    token_handle own_;
};

TEST_F(access_token_test, the_full_administrator_token_is_an_elevated_administrator) {
    EXPECT_TRUE(is_elevated_administrator(own_.get()));
    EXPECT_TRUE(process_is_elevated_administrator());
}

TEST_F(access_token_test, the_linked_limited_token_is_not) {
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(own_.get(), TokenLinkedToken, &linked, sizeof linked, &size));
    token_handle limited;
    *limited.out() = linked.LinkedToken;
    ASSERT_EQ(elevation_type(limited.get()), TokenElevationTypeLimited);
    EXPECT_FALSE(is_elevated_administrator(limited.get()));
}

TEST_F(access_token_test, a_token_with_the_administrators_group_for_denying_only_is_not) {
    // S-1-5-32-544
    SID_IDENTIFIER_AUTHORITY nt_authority = {SECURITY_NT_AUTHORITY};
    PSID administrators = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                         0, 0, 0, 0, &administrators));
    SID_AND_ATTRIBUTES deny_only{administrators, 0};
    token_handle restricted;
    const BOOL made = CreateRestrictedToken(own_.get(), 0, 1, &deny_only, 0, nullptr, 0, nullptr, restricted.out());
    FreeSid(administrators);
    ASSERT_TRUE(made) << GetLastError();
    EXPECT_FALSE(is_elevated_administrator(restricted.get()));
}

// A token handle without the access a query needs raises the system's access error instead
// of passing for an answer.
TEST_F(access_token_test, a_token_without_the_access_it_needs_raises_access_denied) {
    for (const DWORD access : {static_cast<DWORD>(TOKEN_DUPLICATE), static_cast<DWORD>(TOKEN_QUERY)}) {
        token_handle token;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), access, token.out()));
        try {
            is_elevated_administrator(token.get());
            ADD_FAILURE() << "no error with access " << access;
        } catch (const sys_error& error) {
            EXPECT_EQ(error.code, ERROR_ACCESS_DENIED) << "access " << access;
        }
    }
}

TEST(access_token, wine_starts_its_programs_with_the_full_administrator_token) {
    if (!running_under_wine()) GTEST_SKIP() << "the token depends on how the test was started";
    token_handle own;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, own.out()));
    EXPECT_EQ(elevation_type(own.get()), TokenElevationTypeFull);
}

}  // namespace
}  // namespace zentrel
