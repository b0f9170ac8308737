// The run's extraction under failing writes and failing allocations, in-process on the real
// disk: a file system that fails its Nth operation with "disk full", and an allocator that
// fails its Nth allocation, for every N a sample run reaches. Each run must end with a failure
// the run reports, an existing file either untouched or wholly replaced, a new file either
// absent or complete, and no temporary file left.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "core/objects/object_stream.h"
#include "tests/win32/scratch_folder.h"
#include "tools/builder/object_stream_writer.h"
#include "win32/dialogs/dialog_support.h"
#include "win32/platform/win32_file_system.h"
#include "win32/run/run_extraction.h"
#include "win32/run/run_state.h"

// ---- An allocator that can be told to fail ----

namespace {

// 0: never fail; otherwise the allocation that number fails (counted from when it was armed).
volatile long fail_allocation_at = 0;
volatile long allocations_since_armed = 0;

void* allocate(std::size_t size) {
    if (fail_allocation_at != 0 && ++allocations_since_armed == fail_allocation_at) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(std::size_t size) {
    void* memory = allocate(size);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// These operators replace the global ones, so memory from new does come from malloc; GCC
// cannot see that once it inlines them and warns of a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace zentrel {
namespace {

using testing_support::narrow;
using testing_support::read_host_file;
using testing_support::scratch_folder;
using testing_support::write_host_file;

constexpr file_times sample_times{124000000000000000ull, 125000000000000000ull, 126000000000000000ull};

// The Win32 file system with its Nth operation (counted from the start) failing with
// "disk full"; 0 never fails. Counts the operations either way.
class failing_file_system : public file_system {
public:
    explicit failing_file_system(int fail_at) : fail_at_(fail_at) {}

    entry_kind find(const char16_t* path) override {
        step();
        return system_.find(path);
    }
    void create_directory(const char16_t* path) override {
        step();
        system_.create_directory(path);
    }
    std::unique_ptr<output_file> open_for_writing(const char16_t* path, create_mode mode, bool shared) override {
        step();
        return std::make_unique<failing_output>(*this, system_.open_for_writing(path, mode, shared));
    }
    void set_attributes(const char16_t* path, std::uint32_t attributes) override {
        step();
        system_.set_attributes(path, attributes);
    }
    void remove(const char16_t* path) override { system_.remove(path); }  // the clean-up itself never fails
    void rename(const char16_t* from, const char16_t* to) override {
        step();
        system_.rename(from, to);
    }

    int operations() const { return count_; }

private:
    class failing_output : public output_file {
    public:
        failing_output(failing_file_system& owner, std::unique_ptr<output_file> file)
            : owner_(owner), file_(std::move(file)) {}
        void write(const std::uint8_t* data, std::size_t length) override {
            owner_.step();
            file_->write(data, length);
        }
        void set_times(const file_times& times) override {
            owner_.step();
            file_->set_times(times);
        }
        void close() override {
            owner_.step();
            file_->close();
        }

    private:
        failing_file_system& owner_;
        std::unique_ptr<output_file> file_;
    };

    void step() {
        if (++count_ == fail_at_) throw sys_error{ERROR_DISK_FULL};
    }

    win32_file_system system_;
    int fail_at_;
    int count_ = 0;
};

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 9));
    return data;
}

const std::vector<std::uint8_t> replacing = pattern(40000, 1);
const std::vector<std::uint8_t> fresh = pattern(3000, 2);

std::vector<std::uint8_t> plaintext() {
    memory_sink out;
    object_stream_writer objects(out);
    objects.directory(0x10, u"User|dir\\deeper");
    objects.file(TAG_FILE_REPLACE, 0x21, sample_times, u"User|keep.bin", memory_content(replacing));
    objects.file(TAG_FILE_REPLACE, 0x20, sample_times, u"User|dir\\fresh.bin", memory_content(fresh));
    objects.end();
    return out.bytes;
}

std::string as_text(const std::vector<std::uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Every entry below root, depth first, with "\" between names.
void list_tree(const std::wstring& root, const std::wstring& prefix, std::vector<std::wstring>& names) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        names.push_back(prefix + name);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) list_tree(root + L"\\" + name, prefix + name + L"\\", names);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

class fault_injection_test : public testing::Test {
protected:
    // Each run gets a target of its own, with keep.bin holding its old content.
    void SetUp() override {
        instance = GetModuleHandleW(nullptr);
        cancel_flag = 0;
        counts = extraction_counts();
        target = folder / (L"run" + std::to_wstring(++runs));
        CreateDirectoryW(target.c_str(), nullptr);
        const std::string ansi = narrow(target) + "\\";
        std::strcpy(target_dir, ansi.c_str());
        write_host_file(target + L"\\keep.bin", "the old content");
    }
    void TearDown() override { target_dir[0] = 0; }

    // One run through the real parser and the run's extraction; true when it finished.
    bool extract(file_system* files, long fail_allocation = 0) {
        const std::vector<std::uint8_t> data = plaintext();
        allocations_since_armed = 0;
        fail_allocation_at = fail_allocation;
        bool finished = false;
        try {
            run_extraction extraction(files);
            object_parser parser(extraction.handler());
            parser.reset();
            parser.feed(data.data(), data.size());
            parser.check_end();
            finished = true;
        } catch (const sys_error&) {
        } catch (const fatal_failure&) {
        } catch (const std::bad_alloc&) {
        }
        fail_allocation_at = 0;
        return finished;
    }

    // What any run, finished or not, must leave.
    void expect_nothing_lost(const std::string& what) {
        const std::string keep = read_host_file(target + L"\\keep.bin");
        EXPECT_TRUE(keep == "the old content" || keep == as_text(replacing)) << what << ": keep.bin is neither";
        const std::wstring fresh_path = target + L"\\dir\\fresh.bin";
        if (GetFileAttributesW(fresh_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            EXPECT_EQ(read_host_file(fresh_path), as_text(fresh)) << what << ": fresh.bin half written";
        }
        std::vector<std::wstring> names;
        list_tree(target, L"", names);
        for (const std::wstring& name : names) {
            EXPECT_EQ(name.find(L"~ZT"), std::wstring::npos) << what << ": left " << narrow(name);
        }
    }

    scratch_folder folder;
    std::wstring target;
    int runs = 0;
};

TEST_F(fault_injection_test, a_disk_that_fails_at_any_operation_loses_nothing) {
    failing_file_system counting(0);
    ASSERT_TRUE(extract(&counting));
    const int operations = counting.operations();
    ASSERT_GT(operations, 10);
    for (int n = 1; n <= operations; ++n) {
        SetUp();
        failing_file_system failing(n);
        EXPECT_FALSE(extract(&failing)) << "operation " << n << " failed, yet the run finished";
        expect_nothing_lost("operation " + std::to_string(n));
    }
}

TEST_F(fault_injection_test, an_allocation_that_fails_anywhere_loses_nothing) {
    // How many allocations a whole run makes, then each of them failing in turn.
    allocations_since_armed = 0;
    fail_allocation_at = 0x7FFFFFFF;
    ASSERT_TRUE(extract(nullptr, 0x7FFFFFFF));
    long allocations = 0;
    {
        SetUp();
        const std::vector<std::uint8_t> data = plaintext();
        fail_allocation_at = 0x7FFFFFFF;
        allocations_since_armed = 0;
        {
            run_extraction extraction;
            object_parser parser(extraction.handler());
            parser.reset();
            parser.feed(data.data(), data.size());
            parser.check_end();
        }
        allocations = allocations_since_armed;
        fail_allocation_at = 0;
    }
    ASSERT_GT(allocations, 0);
    for (long n = 1; n <= allocations; ++n) {
        SetUp();
        extract(nullptr, n);
        expect_nothing_lost("allocation " + std::to_string(n));
    }
}

}  // namespace
}  // namespace zentrel
