// Names a parcel may hold, written by hand as an attacker would, through the real extractor:
// hostile names are refused with the system's "invalid name" before anything is made for
// their object, and nothing appears outside the target, as an alternate stream, or in the
// registry beside the product's own entry; lookalike characters stay characters; names
// beyond the ANSI code page (Japanese, Greek, an emoji) extract, with a shortcut and an
// uninstall registration in them, and read back as they were packed.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/install_checks.h"
#include "tests/e2e/sfx_fixture.h"

namespace zentrel::e2e {
namespace {

const std::u16string title = u"Names";

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The names in a directory, read in UTF-16, sorted.
std::vector<std::wstring> wide_entries_of(const std::wstring& directory) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_wide_file(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, &content[0], static_cast<DWORD>(content.size()), &read, nullptr);
    CloseHandle(file);
    content.resize(read);
    return content;
}

std::wstring system_text(DWORD code) {
    wchar_t buffer[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr,
                   code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 256, nullptr);
    return buffer;
}

struct hostile_case {
    const char* what;
    std::function<void(object_stream_writer&)> write;
    std::vector<std::string> outside;  // paths that must not appear (relative to the scratch folder)
};

TEST(hostile_names, are_refused_and_nothing_leaves_the_target) {
    const std::vector<std::uint8_t> data = bytes_of("payload");
    const auto file = [&](const std::u16string& path) {
        return [&data, path](object_stream_writer& o) {
            o.file(TAG_FILE_REPLACE, 0x20, parcel_times, path, memory_content(data));
        };
    };
    const hostile_case cases[] = {
        {"a level up", file(u"User|..\\x.txt"), {"x.txt"}},
        {"two levels up", file(u"User|s\\..\\..\\x.txt"), {"x.txt", "s"}},
        {"an alternate stream", file(u"User|a.txt:hidden"), {}},
        {"another drive", file(u"User|C:\\zentrel-names-test.txt"), {}},
        {"a trailing dot", file(u"User|x."), {}},
        {"a trailing blank", file(u"User|dir \\x.txt"), {}},
        {"the console device", file(u"User|CON"), {}},
        {"a device with an extension", file(u"User|sub\\nul.txt"), {}},
        {"a pattern", file(u"User|a*.txt"), {}},
        {"a directory a level up", [](object_stream_writer& o) { o.directory(0x10, u"User|..\\escaped"); }, {"escaped"}},
        {"a shortcut a level up",
         [](object_stream_writer& o) { o.shortcut({u"Desktop|..\\..\\zentrel-escaped", u"User|x", u"", u"", u""}); }, {}},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_folder folder;
        const std::string target = folder / "out";
        write_file(folder / "names.exe", make_parcel(password_key(u"pw", false), quick_options(title), c.write));
        const run_result result = run_sfx(folder / "names.exe", "/q /p pw /t " + quote_argument(target));
        expect_failure_message(result, MSG_SYSTEM_ERROR, true, wide(title));
        const std::vector<const window_info*> boxes = result.message_boxes();
        if (!boxes.empty()) {
            EXPECT_NE(boxes[0]->message_text().find(system_text(ERROR_INVALID_NAME)), std::wstring::npos)
                << explain(result);
        }
        EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"names.exe", "out"}));
        EXPECT_TRUE(entries_of(target).empty()) << "something was made for the refused object";
        EXPECT_FALSE(exists("C:\\zentrel-names-test.txt"));
        EXPECT_FALSE(exists(shell_folder(CSIDL_DESKTOPDIRECTORY) + "\\..\\..\\zentrel-escaped.lnk"));
        for (const std::string& name : c.outside) EXPECT_FALSE(exists(folder / name)) << name;
    }
    scratch_folder::remove_tree("C:\\zentrel-names-test.txt");
}

// Fullwidth and other lookalikes of '.', '\', '/', ':' and '"' are characters of a name, not
// separators: a name made of them lands inside the target under exactly that name.
TEST(hostile_names, lookalike_characters_stay_characters) {
    const std::u16string lookalike = u"..\uff3c..\uff3c\uff0e\u2215x\uff1a\uff02.txt";
    scratch_folder folder;
    const std::string target = folder / "out";
    write_file(folder / "names.exe", make_parcel(password_key(u"pw", false), quick_options(title), [&](object_stream_writer& o) {
                   o.file(TAG_FILE_REPLACE, 0x20, parcel_times, u"User|" + lookalike, memory_content(bytes_of("look")));
               }));
    const run_result result = run_sfx(folder / "names.exe", "/q /p pw /t " + quote_argument(target));
    expect_silent_success(result);
    const std::wstring wide_target(target.begin(), target.end());
    EXPECT_EQ(wide_entries_of(wide_target), (std::vector<std::wstring>{wide(lookalike)}));
    EXPECT_EQ(read_wide_file(wide_target + L"\\" + wide(lookalike)), "look");
    EXPECT_EQ(entries_of(folder.path()), (std::vector<std::string>{"names.exe", "out"}));
}

// The uninstall name becomes a file name beside the uninstaller and a key in the registry: a
// path or a nested key in it is refused before the uninstaller is written, and a name that
// another installation's entry already has leaves that entry as it was.
TEST(hostile_names, the_uninstall_name_reaches_no_other_file_or_key) {
    const std::set<std::string> keys_before = uninstall_subkeys();
    for (const std::u16string& name : {std::u16string(u"..\\..\\users\\Public\\zentrel-x"), std::u16string(u"Vendor\\Other")}) {
        uninstall_files files({"zentrel-x.asu", "Other.asu"});
        scratch_folder folder;
        write_file(folder / "names.exe", make_parcel(password_key(u"pw", false), quick_options(title), [&](object_stream_writer& o) {
                       o.uninstall(0x20, parcel_times, name, memory_content(fake_uninstaller()));
                   }));
        const run_result result = run_sfx(folder / "names.exe", "/q /p pw /t " + quote_argument(folder / "out"));
        expect_failure_message(result, MSG_SYSTEM_ERROR, true, wide(title));
        EXPECT_FALSE(exists(files.uninstaller())) << "the uninstaller was written";
        EXPECT_EQ(uninstall_subkeys(), keys_before);
    }

    // Another product's entry of the same name.
    const std::string other = "Zentrel Other Product " + std::to_string(GetCurrentProcessId());
    const std::string other_key = std::string(uninstall_list) + "\\" + other;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, other_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char other_command[] = "\"C:\\other\\uninstall.exe\"";
    RegSetValueExA(key, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>("Other"), 6);
    RegSetValueExA(key, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(other_command), sizeof other_command);
    RegCloseKey(key);
    {
        uninstall_files files({other + ".asu"});
        scratch_folder folder;
        write_file(folder / "names.exe", make_parcel(password_key(u"pw", false), quick_options(title), [&](object_stream_writer& o) {
                       o.uninstall(0x20, parcel_times, utf16(other), memory_content(fake_uninstaller()));
                   }));
        const run_result result = run_sfx(folder / "names.exe", "/q /p pw /t " + quote_argument(folder / "out"));
        expect_failure_message(result, MSG_SYSTEM_ERROR, true, wide(title));
        EXPECT_EQ(read_value(other_key, "DisplayName").data, std::string("Other", 6));
        EXPECT_EQ(read_value(other_key, "UninstallString").data, std::string(other_command, sizeof other_command));
    }
    delete_key(other);
}

// Names beyond the ANSI code page extract as themselves: files, a directory, a shortcut with
// such a name and description, and an uninstall registration under such a name.
TEST(unicode_names, extract_and_read_back_as_packed) {
    const std::u16string japanese = u"\u65e5\u672c\u8a9e.txt";
    const std::u16string greek = u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac";
    const std::u16string emoji = u"smile \U0001F600.txt";
    const std::u16string link = u"\u65e5\u672c\u8a9e \u30ea\u30f3\u30af";
    const std::u16string app = u"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac App " +
                               utf16(std::to_string(GetCurrentProcessId()));
    const std::string desktop = shell_folder(CSIDL_DESKTOPDIRECTORY);
    const std::wstring desktop_wide(desktop.begin(), desktop.end());
    const std::wstring link_file = desktop_wide + L"\\" + wide(link) + L".lnk";
    const std::set<std::string> keys_before = uninstall_subkeys();
    uninstall_files files({});
    scratch_folder folder;
    const std::string target = folder / "out";
    write_file(folder / "unicode.exe", make_parcel(password_key(u"pw", false), quick_options(title), [&](object_stream_writer& o) {
                   o.uninstall(0x20, parcel_times, app, memory_content(fake_uninstaller()));
                   o.directory(0x10, u"User|" + greek);
                   o.file(TAG_FILE_REPLACE, 0x20, parcel_times, u"User|" + greek + u"\\" + japanese, memory_content(bytes_of("nihon")));
                   o.file(TAG_FILE_ASK, 0x20, parcel_times, u"User|" + emoji, memory_content(bytes_of("smile")));
                   o.shortcut({u"Desktop|" + link, u"User|" + greek + u"\\" + japanese, u"--" + greek, u"\u03a0\u03b5\u03c1\u03b9\u03b3\u03c1\u03b1\u03c6\u03ae " + greek, u""});
               }));
    const run_result result = run_sfx(folder / "unicode.exe", "/q /p pw /t " + quote_argument(target));
    expect_silent_success(result);

    const std::wstring out(target.begin(), target.end());
    EXPECT_EQ(wide_entries_of(out), (std::vector<std::wstring>{wide(emoji), wide(greek)}));
    EXPECT_EQ(read_wide_file(out + L"\\" + wide(greek) + L"\\" + wide(japanese)), "nihon");
    EXPECT_EQ(read_wide_file(out + L"\\" + wide(emoji)), "smile");

    // The shortcut, read back through the link object's Unicode interface.
    CoInitialize(nullptr);
    IShellLinkW* shell_link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&shell_link))));
    IPersistFile* persist = nullptr;
    ASSERT_TRUE(SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))));
    EXPECT_TRUE(SUCCEEDED(persist->Load(link_file.c_str(), STGM_READ))) << "no link at its Unicode name";
    wchar_t text[1024] = {};
    // Wine's link object gives the target's path back only in the ANSI code page ('?' for
    // the rest), so the test looks in the saved link itself: its item for the target holds the
    // file's name in UTF-16.
    const std::string saved = read_wide_file(link_file);
    const std::u16string target_path = japanese;
    std::string target_bytes;
    for (char16_t unit : target_path) {
        target_bytes += static_cast<char>(unit & 0xFF);
        target_bytes += static_cast<char>(unit >> 8);
    }
    EXPECT_NE(saved.find(target_bytes), std::string::npos) << "the link does not hold the target's UTF-16 name";
    shell_link->GetArguments(text, 1024);
    EXPECT_EQ(std::wstring(text), L"--" + wide(greek));
    shell_link->GetDescription(text, 1024);
    EXPECT_EQ(std::wstring(text), L"\u03a0\u03b5\u03c1\u03b9\u03b3\u03c1\u03b1\u03c6\u03ae " + wide(greek));
    persist->Release();
    shell_link->Release();
    CoUninitialize();
    DeleteFileW(link_file.c_str());

    // The registration: the log beside the uninstaller and the key, both under the name.
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    const std::wstring log = std::wstring(windows) + L"\\" + wide(app) + L".asu";
    EXPECT_NE(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES) << "no log under the Unicode name";
    const std::wstring key_name = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wide(app);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_name.c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    wchar_t display[256] = {};
    DWORD size = sizeof display;
    EXPECT_EQ(RegQueryValueExW(key, L"DisplayName", nullptr, nullptr, reinterpret_cast<BYTE*>(display), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(display), wide(app));
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_name.c_str());
    DeleteFileW(log.c_str());
}

}  // namespace
}  // namespace zentrel::e2e
