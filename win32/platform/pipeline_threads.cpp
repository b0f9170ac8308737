/*
 * Runs one worker thread and two counting semaphores for handing slots between a producer and a
 * consumer. start runs body(context) on the thread, post and wait raise and block on slot_free or
 * slot_filled, and join waits for the body to return. A new start is accepted only after join.
 */
#include "win32/platform/pipeline_threads.h"

#include <process.h>

#include <climits>

namespace zentrel {

// Both counts start at zero. A semaphore that fails to be created stays null: start then refuses,
// and post and wait on it do nothing.
win32_pipeline_threads::win32_pipeline_threads()
    : slot_free_(CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr)),
      slot_filled_(CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr)) {}

win32_pipeline_threads::~win32_pipeline_threads() {
    // Joining comes first, so the body has returned before its semaphores are closed.
    join();
    if (slot_free_ != nullptr) CloseHandle(slot_free_);
    if (slot_filled_ != nullptr) CloseHandle(slot_filled_);
}

unsigned __stdcall win32_pipeline_threads::thread_entry(void* self) {
    const auto* threads = static_cast<win32_pipeline_threads*>(self);
    threads->body_(threads->context_);
    return 0;
}

bool win32_pipeline_threads::start(void (*body)(void*), void* context) {
    // This refuses a second start while a thread handle is still held.
    if (slot_free_ == nullptr || slot_filled_ == nullptr || thread_ != nullptr) return false;
    body_ = body;
    context_ = context;
    // The C runtime's own thread start, so that the runtime's per-thread data is set up.
    const std::uintptr_t handle = _beginthreadex(nullptr, 0, &thread_entry, this, 0, nullptr);
    // _beginthreadex returns 0 on failure, which becomes a null handle and false.
    thread_ = reinterpret_cast<HANDLE>(handle);
    return thread_ != nullptr;
}

void win32_pipeline_threads::join() {
    if (thread_ == nullptr) return;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
}

HANDLE win32_pipeline_threads::semaphore(signal which) const {
    return which == signal::slot_free ? slot_free_ : slot_filled_;
}

void win32_pipeline_threads::post(signal which) {
    const HANDLE handle = semaphore(which);
    if (handle != nullptr) ReleaseSemaphore(handle, 1, nullptr);
}

void win32_pipeline_threads::wait(signal which) {
    const HANDLE handle = semaphore(which);
    if (handle != nullptr) WaitForSingleObject(handle, INFINITE);
}

}  // namespace zentrel
