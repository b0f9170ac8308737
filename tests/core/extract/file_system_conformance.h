// What every file system of the extraction rules must do alike, as a table of steps run
// against one of them under an empty root directory: the in-memory file system natively and
// the Win32 one under Wine, so that the rules' native tests mean the same as a real disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/extract/file_system.h"

namespace zentrel::testing_support {

// The code a step raised, 0 for none.
inline std::int32_t code_of(const std::function<void()>& step) {
    try {
        step();
    } catch (const sys_error& error) {
        return error.code;
    }
    return 0;
}

inline std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Writes a whole file through the interface.
inline void write_whole(file_system& files, const std::u16string& path, create_mode mode, const std::string& text) {
    std::unique_ptr<output_file> file = files.open_for_writing(path.c_str(), mode, true);
    file->write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    file->set_times(file_times{125000000000000000ull, 125000000000000000ull, 125000000000000000ull});
    file->close();
}

// read_back gives a file's content as the test can see it, attributes_of its attribute bits.
// read_only_blocks_writing: the
// system refuses to open a read-only file for writing (Windows does; Wine run as root does
// not, as it keeps the bit as the file's mode). names_ignore_case: names compare without
// regard to case (Windows; not a POSIX file system).
inline void check_file_system_conformance(file_system& files, const std::u16string& root,
                                          const std::function<std::string(const std::u16string&)>& read_back,
                                          const std::function<std::uint32_t(const std::u16string&)>& attributes_of,
                                          bool read_only_blocks_writing = true, bool names_ignore_case = true) {
    const auto at = [&](const char16_t* name) { return root + u"\\" + name; };
    constexpr std::int32_t file_not_found = 2, path_not_found = 3, access_denied = 5, file_exists = 80,
                           invalid_name = 123, already_exists = 183;

    // Finding.
    EXPECT_EQ(files.find(at(u"missing").c_str()), entry_kind::none);
    EXPECT_EQ(files.find(at(u"missing\\deeper").c_str()), entry_kind::none);
    EXPECT_EQ(files.find(root.c_str()), entry_kind::directory);
    EXPECT_EQ(code_of([&] { files.find(at(u"wild*").c_str()); }), invalid_name);
    EXPECT_EQ(code_of([&] { files.find(at(u"wild?").c_str()); }), invalid_name);

    // Directories.
    files.create_directory(at(u"d").c_str());
    EXPECT_EQ(files.find(at(u"d").c_str()), entry_kind::directory);
    EXPECT_EQ(files.find(at(u"D").c_str()), names_ignore_case ? entry_kind::directory : entry_kind::none)
        << "names compare without case (on Windows), with it (POSIX)";
    EXPECT_EQ(files.find(at(u"d\\").c_str()), entry_kind::none) << "a path ending in a separator names nothing";
    EXPECT_EQ(code_of([&] { files.create_directory(at(u"d").c_str()); }), already_exists);
    EXPECT_EQ(code_of([&] { files.create_directory(at(u"no\\such").c_str()); }), path_not_found);

    // Files and their creation modes.
    write_whole(files, at(u"d\\f.txt"), create_mode::create_new, "first");
    EXPECT_EQ(files.find(at(u"d\\f.txt").c_str()), entry_kind::file);
    EXPECT_EQ(read_back(at(u"d\\f.txt")), "first");
    EXPECT_EQ(attributes_of(at(u"d\\f.txt")), new_file_attributes);
    EXPECT_EQ(code_of([&] { write_whole(files, at(u"d\\f.txt"), create_mode::create_new, "x"); }), file_exists);
    // A directory takes the name too; systems say so in one of two ways.
    const std::int32_t over_directory = code_of([&] { write_whole(files, at(u"d"), create_mode::create_new, "x"); });
    EXPECT_TRUE(over_directory == file_exists || over_directory == access_denied) << over_directory;
    EXPECT_EQ(read_back(at(u"d\\f.txt")), "first");
    EXPECT_EQ(code_of([&] { write_whole(files, at(u"d\\g.txt"), create_mode::truncate_existing, "x"); }),
              file_not_found);
    EXPECT_EQ(files.find(at(u"d\\g.txt").c_str()), entry_kind::none);
    write_whole(files, at(u"d\\f.txt"), create_mode::truncate_existing, "2nd");
    EXPECT_EQ(read_back(at(u"d\\f.txt")), "2nd");
    write_whole(files, at(u"d\\f.txt"), create_mode::create_always, "third");
    write_whole(files, at(u"d\\h.txt"), create_mode::create_always, "h");
    EXPECT_EQ(read_back(at(u"d\\f.txt")), "third");
    EXPECT_EQ(code_of([&] { write_whole(files, at(u"none\\f.txt"), create_mode::create_always, "x"); }),
              path_not_found);
    EXPECT_EQ(code_of([&] { write_whole(files, at(u"d"), create_mode::create_always, "x"); }), access_denied);
    // A file in the way of a directory.
    EXPECT_NE(code_of([&] { files.create_directory(at(u"d\\f.txt\\sub").c_str()); }), 0);

    // Attributes: a read-only file refuses to be written and removed.
    files.set_attributes(at(u"d\\f.txt").c_str(), 0x01);
    if (read_only_blocks_writing) {
        EXPECT_EQ(code_of([&] { write_whole(files, at(u"d\\f.txt"), create_mode::truncate_existing, "x"); }),
                  access_denied);
    }
    EXPECT_EQ(code_of([&] { files.remove(at(u"d\\f.txt").c_str()); }), access_denied);
    EXPECT_EQ(read_back(at(u"d\\f.txt")), "third");
    files.set_attributes(at(u"d\\f.txt").c_str(), 0x20);
    EXPECT_EQ(code_of([&] { files.set_attributes(at(u"d\\nothing").c_str(), 0x20); }), file_not_found);

    // Renaming over a file, and removing.
    files.rename(at(u"d\\h.txt").c_str(), at(u"d\\f.txt").c_str());
    EXPECT_EQ(files.find(at(u"d\\h.txt").c_str()), entry_kind::none);
    EXPECT_EQ(read_back(at(u"d\\f.txt")), "h");
    files.remove(at(u"d\\f.txt").c_str());
    EXPECT_EQ(files.find(at(u"d\\f.txt").c_str()), entry_kind::none);
    EXPECT_EQ(code_of([&] { files.remove(at(u"d\\f.txt").c_str()); }), file_not_found);
}

}  // namespace zentrel::testing_support
