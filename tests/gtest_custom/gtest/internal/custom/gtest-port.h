// GoogleTest's customisation header for the Win32 build (it takes the place of the empty one
// of Debian's googletest sources, which tests/CMakeLists.txt puts behind this folder).
//
// The Win32 build uses the toolchain's win32 thread model, which has no std::mutex or
// std::condition_variable. GoogleTest 1.12 builds its Notification on those two, only for the
// threads of its own tests (ThreadWithParam), which these tests never start; everything else
// of GoogleTest on Windows uses the system's primitives. This Notification keeps GoogleTest
// building: a flag set once, waited for by spinning.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true); }
    void WaitForNotification() {
        while (!notified_.load()) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
