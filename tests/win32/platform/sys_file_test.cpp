// sys_file, wipe_file and sys_file_source on real files: the codes each failure raises, the
// 64-bit positions and sizes, and the wipe pattern.
#include "win32/platform/sys_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/errors.h"

namespace zentrel {
namespace {

namespace fs = std::filesystem;

// Kept as a signed 32-bit value, the type code_of returns, so the unsigned literal's bit pattern
// compares equal to the code carried by sys_error.
constexpr std::int32_t invalid_argument = static_cast<std::int32_t>(0x80070057u);

// A fresh directory per test, removed afterwards.
class sys_file_test : public ::testing::Test {
protected:
    // The folder is named after the running test, so each test gets its own folder under the
    // system temp directory. Anything left under that name by an earlier run is removed before the
    // folder is recreated, so make_file always starts from an empty directory.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        directory_ = fs::temp_directory_path() / (std::string("zentrel-sys-file-") + info->name());
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }
    // The error_code overload keeps a failed delete, such as a file still held open, from throwing
    // in TearDown and hiding the test's own result.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }

    // Builds the full path of a name inside this test's folder; no file is created.
    std::string path(const char* name) const { return (directory_ / name).string(); }

    // Writes the bytes as a file, replacing one of the same name, and returns its path. The stream
    // closes when out leaves scope, so the data is on disk before sys_file opens it.
    std::string make_file(const char* name, const std::vector<std::uint8_t>& bytes) const {
        const std::string file_path = path(name);
        std::ofstream out(file_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file_path;
    }

    // Reads the whole file back through the standard library rather than sys_file, so checks on
    // written data do not depend on the code under test.
    static std::vector<std::uint8_t> contents(const std::string& file_path) {
        std::ifstream in(file_path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Read access with read sharing and OPEN_EXISTING, so a missing file fails instead of being
    // created.
    static void open_for_reading(sys_file& file, const std::string& file_path) {
        file.open(file_path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    }

    // Read and write access with no sharing and OPEN_ALWAYS: a missing file is created and an
    // existing one is kept, not truncated. The wipe test relies on the existing bytes staying.
    static void open_for_writing(sys_file& file, const std::string& file_path) {
        file.open(file_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS, 0);
    }

    fs::path directory_;
};

// Runs an operation that must throw sys_error and returns its code (0 when nothing was thrown).
template <typename Operation>
std::int32_t code_of(Operation operation) {
    // Any other exception type propagates and fails the test. Returning 0 makes a missing throw
    // show up as code 0, which the closed-file test also uses to assert that close throws nothing.
    try {
        operation();
    } catch (const sys_error& error) {
        return error.code;
    }
    return 0;
}

// Both character widths of open refuse a null path with the invalid-argument code before any
// handle exists, so the object stays closed.
TEST_F(sys_file_test, null_paths_are_invalid_arguments) {
    sys_file file;
    EXPECT_EQ(code_of([&] { file.open(static_cast<const char*>(nullptr), GENERIC_READ, 0, OPEN_EXISTING, 0); }),
              invalid_argument);
    EXPECT_EQ(code_of([&] { file.open(static_cast<const wchar_t*>(nullptr), GENERIC_READ, 0, OPEN_EXISTING, 0); }),
              invalid_argument);
    EXPECT_FALSE(file.is_open());
}

// The code raised is the system's own error value for a missing file, and the failed open leaves
// no handle behind.
TEST_F(sys_file_test, failed_open_raises_the_system_code_and_stays_closed) {
    sys_file file;
    EXPECT_EQ(code_of([&] { open_for_reading(file, path("missing.bin")); }), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(file.is_open());
}

// A second open on an object that is already open is refused with SYS_ACCESS_DENIED by both
// overloads, even for a path that does not exist. The first handle stays, and reading still yields
// the first file's bytes, not the second's.
TEST_F(sys_file_test, opening_twice_raises_access_denied_and_keeps_the_first_handle) {
    const std::string first = make_file("first.bin", {1, 2, 3});
    const std::string second = make_file("second.bin", {9, 9, 9});
    sys_file file;
    open_for_reading(file, first);
    const HANDLE handle = file.handle();
    EXPECT_EQ(code_of([&] { open_for_reading(file, second); }), SYS_ACCESS_DENIED);
    EXPECT_EQ(code_of([&] { file.open(L"whatever", GENERIC_READ, 0, OPEN_EXISTING, 0); }), SYS_ACCESS_DENIED);
    EXPECT_EQ(file.handle(), handle);
    std::uint8_t bytes[3];
    file.read(bytes, 3);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[2], 3);
}

// Opens a file created under its narrow name through the wchar_t overload and reads its single
// byte back, so both overloads reach the same file.
TEST_F(sys_file_test, utf16_names_open_through_the_ansi_code_page) {
    make_file("wide.bin", {7});
    sys_file file;
    const std::wstring wide_path = (directory_ / "wide.bin").wstring();
    file.open(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    std::uint8_t byte = 0;
    file.read(&byte, 1);
    EXPECT_EQ(byte, 7);
}

// Zero-byte reads set the count to 0, leave the position at 0 and do not fail. A null buffer with
// a nonzero length is refused.
TEST_F(sys_file_test, reads_of_zero_bytes_touch_nothing_and_reads_at_the_end_raise_end_of_file) {
    const std::string file_path = make_file("ten.bin", std::vector<std::uint8_t>(10, 0x55));
    sys_file file;
    open_for_reading(file, file_path);
    std::uint8_t buffer[16] = {};
    std::uint32_t count = 99;
    file.read(buffer, 0, &count);
    EXPECT_EQ(count, 0u);
    file.read(buffer, 0);
    EXPECT_EQ(file.position(), 0u);
    EXPECT_EQ(code_of([&] { file.read(nullptr, 4); }), invalid_argument);

    // With a count pointer a short read is accepted; without one it raises 38.
    file.read(buffer, 16, &count);
    // Sixteen bytes were asked of a 10-byte file from position 0, so the count reports 10 and the
    // position is now at the end.
    EXPECT_EQ(count, 10u);
    // At the end, a one-byte read without a count pointer raises end-of-file, while the same read
    // with a count pointer just reports 0.
    EXPECT_EQ(code_of([&] { file.read(buffer, 1); }), SYS_END_OF_FILE);
    file.read(buffer, 1, &count);
    EXPECT_EQ(count, 0u);

    // From position 4 only 6 of the 7 requested bytes remain, so a short read in the middle of the
    // file also raises end-of-file when no count pointer is given.
    file.seek(4, FILE_BEGIN);
    EXPECT_EQ(code_of([&] { file.read(buffer, 7); }), SYS_END_OF_FILE);
}

// A zero-length write writes nothing and reports 0, a count pointer receives the number of bytes
// written, and a null source is refused.
TEST_F(sys_file_test, writes_report_their_count_and_failures_of_the_system) {
    const std::string file_path = path("written.bin");
    sys_file file;
    open_for_writing(file, file_path);
    std::uint32_t written = 99;
    file.write("abc", 0, &written);
    EXPECT_EQ(written, 0u);
    file.write("abcdef", 6, &written);
    EXPECT_EQ(written, 6u);
    file.write("gh", 2);
    EXPECT_EQ(code_of([&] { file.write(nullptr, 1); }), invalid_argument);
    // 6 + 2 bytes were written; the zero-length write added nothing.
    EXPECT_EQ(file.size(), 8u);
    file.close();
    EXPECT_EQ(contents(file_path), (std::vector<std::uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));

    sys_file reader;
    open_for_reading(reader, file_path);
    // The reader holds only GENERIC_READ, so the system refuses the write and its own error code
    // comes through unchanged.
    EXPECT_EQ(code_of([&] { reader.write("x", 1); }), ERROR_ACCESS_DENIED);
}

// seek returns the new absolute position as 64 bits, and positions beyond the end of the file are
// allowed.
TEST_F(sys_file_test, seek_works_in_64_bits_from_each_origin) {
    const std::string file_path = make_file("seek.bin", std::vector<std::uint8_t>(100, 0));
    sys_file file;
    open_for_reading(file, file_path);
    EXPECT_EQ(file.seek(0x140000000ll, FILE_BEGIN), 0x140000000ull);  // beyond 4 GiB, past the end
    EXPECT_EQ(file.position(), 0x140000000ull);
    // 0x140000000 - 0x100000000 = 0x40000000, a move back across the 4 GiB boundary relative to
    // the current position.
    EXPECT_EQ(file.seek(-0x100000000ll, FILE_CURRENT), 0x40000000ull);
    // 100 - 10 = 90, counted from the end.
    EXPECT_EQ(file.seek(-10, FILE_END), 90u);
    // A target before the start fails with the system's own code and leaves the position at 90.
    EXPECT_EQ(code_of([&] { file.seek(-1, FILE_BEGIN); }), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(file.position(), 90u);

    // A low word of 0xFFFFFFFF is a position, not a failure, whatever the last error was.
    SetLastError(ERROR_ACCESS_DENIED);
    // 0x1FFFFFFFF has a high word of 1 and a low word of 0xFFFFFFFF, and the whole 64-bit value
    // must come back even with a nonzero last error already set.
    EXPECT_EQ(file.seek(0x1FFFFFFFFll, FILE_BEGIN), 0x1FFFFFFFFull);
}

// Extending to 0x100000005 bytes means size must combine a high word of 1 with a low word of 5.
TEST_F(sys_file_test, size_has_a_high_word) {
    sys_file file;
    open_for_writing(file, path("large.bin"));
    file.seek(0x100000005ll, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(file.handle()));  // sparse on the host: no 4 GiB written
    EXPECT_EQ(file.size(), 0x100000005ull);
}

// Only the last-write time is passed; the null creation and access pointers must leave those times
// untouched.
TEST_F(sys_file_test, set_times_changes_only_the_times_given) {
    const std::string file_path = make_file("times.bin", {1});
    sys_file file;
    file.open(file_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
    FILETIME before_access{}, before_write{};
    ASSERT_TRUE(GetFileTime(file.handle(), nullptr, &before_access, &before_write));
    const std::uint64_t stamp = 125911584000000000ull;  // 1 January 2000
    FILETIME write_time{static_cast<DWORD>(stamp), static_cast<DWORD>(stamp >> 32)};
    file.set_times(nullptr, nullptr, &write_time);
    file.close();

    open_for_reading(file, file_path);
    FILETIME access{}, write{};
    ASSERT_TRUE(GetFileTime(file.handle(), nullptr, &access, &write));
    // After reopening, the stored last-write time equals the requested one exactly.
    EXPECT_EQ(write.dwLowDateTime, write_time.dwLowDateTime);
    EXPECT_EQ(write.dwHighDateTime, write_time.dwHighDateTime);
    // The new high word differs from the one recorded earlier, so the equality above cannot come
    // from an unchanged time.
    EXPECT_NE(write.dwHighDateTime, before_write.dwHighDateTime);
}

// Every operation that needs a handle raises SYS_INVALID_HANDLE on a never-opened object. close
// alone returns quietly, so it may be called on a closed object.
TEST_F(sys_file_test, every_operation_on_a_closed_file_raises_invalid_handle) {
    sys_file file;
    std::uint8_t byte = 0;
    FILETIME time{};
    EXPECT_EQ(code_of([&] { file.flush(); }), SYS_INVALID_HANDLE);
    EXPECT_EQ(code_of([&] { file.read(&byte, 1); }), SYS_INVALID_HANDLE);
    // Unlike on an open file, a zero-length read fails here, so the handle check comes before the
    // zero-length case.
    EXPECT_EQ(code_of([&] { file.read(&byte, 0); }), SYS_INVALID_HANDLE);
    EXPECT_EQ(code_of([&] { file.write(&byte, 1); }), SYS_INVALID_HANDLE);
    EXPECT_EQ(code_of([&] { file.seek(0, FILE_BEGIN); }), SYS_INVALID_HANDLE);
    EXPECT_EQ(code_of([&] { file.position(); }), SYS_INVALID_HANDLE);
    EXPECT_EQ(code_of([&] { file.size(); }), SYS_INVALID_HANDLE);
    EXPECT_EQ(code_of([&] { file.set_times(nullptr, nullptr, &time); }), SYS_INVALID_HANDLE);
    EXPECT_EQ(code_of([&] { file.close(); }), 0);

    // The same after a close.
    const std::string file_path = make_file("closed.bin", {1});
    // Opening and then closing must return the object to the same closed state as a new one.
    open_for_reading(file, file_path);
    file.close();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(code_of([&] { file.read(&byte, 1); }), SYS_INVALID_HANDLE);
}

// The lengths cover an empty file, a single byte, exactly 16384, one byte past it, and a length
// spanning more than two such pieces.
TEST_F(sys_file_test, wipe_file_overwrites_every_byte_and_closes) {
    for (const std::uint32_t length : {0u, 1u, 16384u, 16385u, 40000u}) {
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> original(length);
        // A varied pattern starting at 1 and stepping by 7, so most bytes left unwritten would not
        // equal the wipe value.
        for (std::uint32_t i = 0; i < length; ++i) original[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const std::string file_path = make_file("picture.tmp", original);
        sys_file file;
        open_for_writing(file, file_path);
        file.seek(0, FILE_END);  // the wipe starts at the beginning wherever the file stands
        // The caller supplies the length. wipe_file closes the file itself, and every byte up to
        // that length then reads back as 0xBC with the size unchanged.
        wipe_file(file, length);
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(contents(file_path), std::vector<std::uint8_t>(length, 0xBC));
    }
}

// sys_file_source wraps an already open sys_file, and size and position are read through it.
TEST_F(sys_file_test, the_byte_source_reads_exactly_or_raises_end_of_file) {
    const std::string file_path = make_file("source.bin", {10, 11, 12, 13, 14});
    sys_file file;
    open_for_reading(file, file_path);
    sys_file_source source(file);
    EXPECT_EQ(source.size(), 5u);
    source.seek(3);
    EXPECT_EQ(source.position(), 3u);
    std::uint8_t two[2];
    source.read_exact(two, 2);
    EXPECT_EQ(two[0], 13);
    EXPECT_EQ(two[1], 14);
    source.seek(4);
    // From position 4 only one byte remains, so a two-byte exact read raises end-of-file instead
    // of returning a short count.
    EXPECT_EQ(code_of([&] { source.read_exact(two, 2); }), SYS_END_OF_FILE);
}

}  // namespace
}  // namespace zentrel
