// Threads and a lock for Win32 tests, on the system's own primitives: the Win32 build uses
// the toolchain's win32 thread model (the extractor then needs no threading library), which
// has no std::thread or std::mutex.
#pragma once

#include <windows.h>

#include <functional>
#include <stdexcept>
#include <utility>

namespace zentrel {
namespace testing_support {

// Runs body on a new thread from construction on; the destructor waits until it has ended.
class test_thread {
public:
    explicit test_thread(std::function<void()> body) : body_(std::move(body)) {
        handle_ = CreateThread(nullptr, 0, start, this, 0, nullptr);
        if (handle_ == nullptr) throw std::runtime_error("CreateThread failed");
    }
    ~test_thread() {
        WaitForSingleObject(handle_, INFINITE);
        CloseHandle(handle_);
    }
    test_thread(const test_thread&) = delete;
    test_thread& operator=(const test_thread&) = delete;

private:
    static DWORD WINAPI start(void* self) {
        static_cast<test_thread*>(self)->body_();
        return 0;
    }

    std::function<void()> body_;
    HANDLE handle_ = nullptr;
};

// A lock over data that a test thread shares with the test (a critical section).
class test_mutex {
public:
    test_mutex() { InitializeCriticalSection(&section_); }
    ~test_mutex() { DeleteCriticalSection(&section_); }
    test_mutex(const test_mutex&) = delete;
    test_mutex& operator=(const test_mutex&) = delete;

    void lock() { EnterCriticalSection(&section_); }
    void unlock() { LeaveCriticalSection(&section_); }

private:
    CRITICAL_SECTION section_;
};

// Holds a test_mutex for its scope.
class test_lock {
public:
    explicit test_lock(test_mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~test_lock() { mutex_.unlock(); }
    test_lock(const test_lock&) = delete;
    test_lock& operator=(const test_lock&) = delete;

private:
    test_mutex& mutex_;
};

}  // namespace testing_support
}  // namespace zentrel
