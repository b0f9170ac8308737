// The extractor's own runtime support (runtime_support.cpp, linked into this test as into the
// extractor): what the standard library's failed checks throw, and what terminate does.
#include "win32/run/runtime_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace zentrel {
namespace {

// Each failed check of a container or a string throws library_error, which is no bad_alloc:
// the run reports it as any exception it does not know.
TEST(runtime_support, failed_checks_of_strings_and_containers_throw_library_error) {
    const struct {
        const char* what;
        std::function<void()> action;
    } cases[] = {
        {"string longer than it can be", [] { std::wstring text; text.reserve(text.max_size() + 1); }},
        {"vector longer than it can be", [] { std::vector<std::uint32_t> values; values.reserve(values.max_size() + 1); }},
        {"position past the end", [] { std::u16string text(u"abc"); (void)text.substr(4); }},
        {"checked index", [] { std::string text("abc"); (void)text.at(3); }},
        {"string from a null pointer", [] { std::string text(static_cast<const char*>(nullptr)); }},
    };
    for (const auto& c : cases) {
        bool thrown = false;
        try {
            c.action();
        } catch (const library_error& error) {
            thrown = true;
            EXPECT_NE(error.what, nullptr) << c.what;
        } catch (...) {
            ADD_FAILURE() << c.what << ": another exception";
        }
        EXPECT_TRUE(thrown) << c.what;
    }
}

TEST(runtime_support, allocation_failures_stay_bad_alloc) {
    std::allocator<std::uint32_t> allocator;
    EXPECT_THROW((void)allocator.allocate(SIZE_MAX / sizeof(std::uint32_t)), std::bad_alloc);
    EXPECT_THROW((void)allocator.allocate(SIZE_MAX), std::bad_array_new_length);
}

TEST(runtime_support, a_call_of_an_empty_function_throws_bad_function_call) {
    const std::function<void()> empty;
    EXPECT_THROW(empty(), std::bad_function_call);
}

void throw_library_error() { throw library_error{"uncaught"}; }

// Terminate, and an exception that leaves a function that may not throw, end the program with
// the runtime's abort code, never with a code that reads as success.
TEST(runtime_support_death, terminate_aborts_with_exit_code_3) {
    EXPECT_EXIT(std::terminate(), testing::ExitedWithCode(3), "");
    EXPECT_EXIT([]() noexcept { throw_library_error(); }(), testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace zentrel
