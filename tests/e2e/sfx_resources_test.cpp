// What the built extractor declares to Windows, read back as Windows reads it: the
// application manifest through an activation context made from the program's own resource
// (run level, supported systems, DPI awareness, the Common Controls 6 dependency), the
// Terminal-Server-aware bit of its PE header, and its version information through
// GetFileVersionInfo.
#include <algorithm>
#include <cstring>

#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

// Both the activation context and the version reader open this one path, so every test here reads
// the same built extractor file.
std::string extractor_path() { return windows_path(ZENTREL_SFX); }

// An activation context made from the extractor's manifest resource (id 1), released at the
// end of the test.
class extractor_context {
public:
    // Builds the context once per test object; a failure is not thrown but kept, so each test
    // decides whether to assert on made() and print error().
    extractor_context() {
        const std::string path = extractor_path();
        ACTCTXA request{};
        request.cbSize = sizeof request;
        // ACTCTX_FLAG_RESOURCE_NAME_VALID makes Windows read the manifest from the resource named
        // by lpResourceName inside the file at lpSource, rather than treating lpSource as a
        // manifest file of its own.
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = path.c_str();
        request.lpResourceName = MAKEINTRESOURCEA(1);  // CREATEPROCESS_MANIFEST_RESOURCE_ID
        handle_ = CreateActCtxA(&request);
        // The error is read straight after the call, before any other call can change the thread's
        // last error; it only means something when handle_ is INVALID_HANDLE_VALUE, the value
        // CreateActCtxA returns on failure.
        error_ = GetLastError();
    }
    ~extractor_context() {
        // Only a made context is released; a failed one still holds INVALID_HANDLE_VALUE and owns
        // nothing.
        if (handle_ != INVALID_HANDLE_VALUE) ReleaseActCtx(handle_);
    }
    // Copying is deleted because two copies would each release the same handle in their
    // destructors.
    extractor_context(const extractor_context&) = delete;
    extractor_context& operator=(const extractor_context&) = delete;

    bool made() const { return handle_ != INVALID_HANDLE_VALUE; }
    DWORD error() const { return error_; }

    // The raw answer of QueryActCtxW for one class of information; empty when it fails.
    std::vector<std::uint8_t> query(ULONG information_class, const void* subject = nullptr) const {
        SIZE_T size = 0;
        // The first call passes no buffer only to learn the size the answer needs; its result is
        // ignored. When the class has nothing to report, size stays 0 and the answer is empty.
        QueryActCtxW(0, handle_, const_cast<void*>(subject), information_class, nullptr, 0, &size);
        if (size == 0) return {};
        std::vector<std::uint8_t> answer(size);
        // The second call fills a buffer of exactly that size; subject is passed through for
        // classes that need one, such as the assembly index below.
        if (!QueryActCtxW(0, handle_, const_cast<void*>(subject), information_class, answer.data(), size, &size)) {
            return {};
        }
        return answer;
    }

    // A setting of the manifest's windowsSettings in the given namespace; empty when absent.
    std::wstring setting(const wchar_t* name_space, const wchar_t* name) const {
        // Room for 64 wide characters including the terminator; a value that does not fit makes
        // the call fail and comes back empty, which is enough for the short values compared here.
        wchar_t value[64] = {};
        SIZE_T written = 0;
        // A missing setting also fails the call and gives the empty string, which the DPI test
        // relies on to prove that dpiAwareness is absent.
        if (!QueryActCtxSettingsW(0, handle_, name_space, name, value, 64, &written)) return {};
        return value;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

// Creating the context parses the manifest, so a malformed manifest shows up here as a failed
// CreateActCtx.
TEST(extractor_manifest, windows_accepts_it) {
    extractor_context context;
    EXPECT_TRUE(context.made()) << "CreateActCtx failed with error " << context.error()
                                << ": Windows would refuse to start the extractor";
}

TEST(extractor_manifest, runs_as_the_invoker_without_ui_access) {
    extractor_context context;
    ASSERT_TRUE(context.made()) << context.error();
    const std::vector<std::uint8_t> answer = context.query(RunlevelInformationInActivationContext);
    // The size check guards the memcpy below against a shorter answer; the struct is copied out
    // rather than read through a cast.
    ASSERT_GE(answer.size(), sizeof(ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION));
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level;
    std::memcpy(&run_level, answer.data(), sizeof run_level);
    EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(run_level.UiAccess, 0u);
}

// name labels the case in test names and failure output; id is the GUID whose bytes are searched
// for in the compatibility answer.
struct supported_system {
    const char* name;
    GUID id;
};

// gtest finds this through argument-dependent lookup, so a failing case prints its name instead of
// the raw bytes of the struct.
void PrintTo(const supported_system& system, std::ostream* out) { *out << system.name; }

class extractor_supported_os : public ::testing::TestWithParam<supported_system> {};

// The compatibility answer's layout grew over the versions of Windows (and Wine); the
// identifier is looked for anywhere in it.
TEST_P(extractor_supported_os, is_declared) {
    extractor_context context;
    ASSERT_TRUE(context.made()) << context.error();
    const std::vector<std::uint8_t> answer = context.query(CompatibilityInformationInActivationContext);
    ASSERT_FALSE(answer.empty());
    // The GUID is matched as its in-memory bytes wherever they sit, so no offset into the answer's
    // layout is needed.
    const auto* id = reinterpret_cast<const std::uint8_t*>(&GetParam().id);
    const bool declared = std::search(answer.begin(), answer.end(), id, id + sizeof(GUID)) != answer.end();
    EXPECT_TRUE(declared) << GetParam().name;
}

// The last lambda turns each name into the test's suffix, e.g.
// systems/extractor_supported_os.is_declared/windows_7.
INSTANTIATE_TEST_SUITE_P(
    systems, extractor_supported_os,
    ::testing::Values(
        supported_system{"vista", {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}}},
        supported_system{"windows_7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}},
        supported_system{"windows_8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}},
        supported_system{"windows_8_1", {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}},
        supported_system{"windows_10_and_11",
                         {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(extractor_manifest, is_aware_of_the_system_dpi) {
    extractor_context context;
    ASSERT_TRUE(context.made()) << context.error();
    // A null namespace asks the default windowsSettings namespace, where dpiAware is declared.
    EXPECT_EQ(context.setting(nullptr, L"dpiAware"), L"true");
    // No per-monitor setting that would take over from it on Windows 10.
    EXPECT_EQ(context.setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"), L"");
}

// The second assembly of the context (the first is the extractor itself) is Common Controls 6.
TEST(extractor_manifest, depends_on_common_controls_6) {
    extractor_context context;
    ASSERT_TRUE(context.made()) << context.error();
    // The detailed information gives the assembly count; exactly two are required, the extractor
    // itself and a single dependency.
    const std::vector<std::uint8_t> details = context.query(ActivationContextDetailedInformation);
    ASSERT_GE(details.size(), sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION));
    ACTIVATION_CONTEXT_DETAILED_INFORMATION context_details;
    std::memcpy(&context_details, details.data(), sizeof context_details);
    ASSERT_EQ(context_details.ulAssemblyCount, 2u);
    // The index is passed by address as the query's subject; assembly indices count from 1, so 2
    // is the first dependency.
    const DWORD index = 2;
    const std::vector<std::uint8_t> assembly = context.query(AssemblyDetailedInformationInActivationContext, &index);
    ASSERT_GE(assembly.size(), sizeof(ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION));
    // Read through a cast rather than copied, because lpAssemblyEncodedAssemblyIdentity points
    // into this same answer buffer, which must stay alive while identity is built.
    const auto* information = reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(assembly.data());
    // The encoded length is in bytes, hence the division into wide characters; the identity is not
    // taken as null-terminated.
    const std::wstring identity(information->lpAssemblyEncodedAssemblyIdentity,
                                information->ulEncodedAssemblyIdentityLength / sizeof(wchar_t));
    EXPECT_NE(identity.find(L"Microsoft.Windows.Common-Controls"), std::wstring::npos) << to_utf8(identity);
    // Only the version's 6.0. prefix is fixed; any build and revision after it pass.
    EXPECT_NE(identity.find(L"version=\"6.0."), std::wstring::npos) << to_utf8(identity);
}

TEST(extractor_header, is_terminal_server_aware) {
    const std::vector<std::uint8_t>& image = extractor_stub();
    ASSERT_GE(image.size(), sizeof(IMAGE_DOS_HEADER));
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, image.data(), sizeof dos);
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    // e_lfanew is the file offset of the NT headers; the bound check keeps the copy inside the
    // image.
    const std::size_t nt_offset = static_cast<std::size_t>(dos.e_lfanew);
    ASSERT_LE(nt_offset + sizeof(IMAGE_NT_HEADERS32), image.size());
    IMAGE_NT_HEADERS32 nt;
    std::memcpy(&nt, image.data() + nt_offset, sizeof nt);
    ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    // The magic check pins the image to the 32-bit optional header that IMAGE_NT_HEADERS32
    // describes before DllCharacteristics is read from it.
    ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_NE(nt.OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, 0);
}

// The version information as GetFileVersionInfo reads it.
class extractor_version : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so every test body can take block_
    // as filled.
    void SetUp() override {
        const std::string path = extractor_path();
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version information, error " << GetLastError();
        block_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block_.data())) << GetLastError();
    }

    // A string of the U.S. English, UTF-16 table; empty when it is missing.
    std::string text(const std::string& name) {
        char* value = nullptr;
        UINT length = 0;
        // Strings stored under any other language or code page are not found by this query and
        // come back empty.
        const std::string query = "\\StringFileInfo\\040904B0\\" + name;
        if (!VerQueryValueA(block_.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr) {
            return {};
        }
        // length may include the terminator, so strnlen stops at the first null and never reads
        // past length.
        return std::string(value, strnlen(value, length));
    }

    std::vector<std::uint8_t> block_;
};

TEST_F(extractor_version, numbers_are_the_project_version) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query "\\" returns the VS_FIXEDFILEINFO block holding the numeric versions.
    ASSERT_TRUE(VerQueryValueA(block_.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    unsigned major = 0, minor = 0, patch = 0;
    // ZENTREL_VERSION must have three dotted numbers; a version of 3.1.4 would expect the MS words
    // 3 << 16 | 1 = 0x00030001 and the LS words 4 << 16 = 0x00040000, the fourth number being
    // zero.
    ASSERT_EQ(std::sscanf(ZENTREL_VERSION, "%u.%u.%u", &major, &minor, &patch), 3) << ZENTREL_VERSION;
    EXPECT_EQ(fixed->dwFileVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwProductVersionMS, major << 16 | minor);
    EXPECT_EQ(fixed->dwProductVersionLS, patch << 16);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(extractor_version, strings_name_the_product_and_its_makers) {
    const std::pair<const char*, std::string> expected[] = {
        {"ProductName", "Zentrel"},
        {"CompanyName", "Zentrel developers"},
        {"FileDescription", "Zentrel self-extracting archive"},
        {"FileVersion", ZENTREL_VERSION},
        {"ProductVersion", ZENTREL_VERSION},
        {"OriginalFilename", "zentrel-sfx.exe"},
        {"InternalName", "zentrel-sfx"},
    };
    // Each mismatch also prints the field name, since the two strings alone would not tell which
    // entry failed.
    for (const auto& [name, value] : expected) EXPECT_EQ(text(name), value) << name;
}

}  // namespace
}  // namespace zentrel::e2e
