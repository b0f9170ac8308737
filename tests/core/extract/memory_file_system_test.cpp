// The in-memory file system behaves as the Win32 one does (the shared conformance steps) and
// makes a chosen operation fail for the tests of the rules.
#include "core/extract/memory_file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/core/extract/file_system_conformance.h"

namespace zentrel {
namespace {

using testing_support::code_of;

std::string content_of(const memory_file_system& files, const std::u16string& path) {
    const memory_file_system::entry* file = files.lookup(path);
    if (file == nullptr) return "<missing>";
    return std::string(file->content.begin(), file->content.end());
}

TEST(memory_file_system, behaves_like_the_system) {
    memory_file_system files;
    files.add_directory(u"C:\\root");
    testing_support::check_file_system_conformance(
        files, u"C:\\root", [&](const std::u16string& path) { return content_of(files, path); },
        [&](const std::u16string& path) { return files.lookup(path)->attributes; });
}

TEST(memory_file_system, a_fault_fails_the_operation_before_it_changes_anything) {
    memory_file_system files;
    files.add_file(u"C:\\f", {'o', 'l', 'd'});
    files.set_fault([](const char* operation, const std::u16string&) {
        return std::strcmp(operation, "open") == 0 ? 112 : 0;
    });
    EXPECT_EQ(code_of([&] { files.open_for_writing(u"C:\\f", create_mode::truncate_existing, true); }), 112);
    EXPECT_EQ(content_of(files, u"C:\\f"), "old");
    files.set_fault(nullptr);
    auto file = files.open_for_writing(u"C:\\f", create_mode::truncate_existing, true);
    EXPECT_EQ(content_of(files, u"C:\\f"), "");
    EXPECT_EQ(code_of([&] { files.open_for_writing(u"C:\\f", create_mode::create_always, true); }), 32)
        << "a second writer is a sharing violation";
    file.reset();  // closed without close(): no longer open
    EXPECT_FALSE(files.lookup(u"C:\\f")->open_for_writing);
}

}  // namespace
}  // namespace zentrel
