// The deciphering pipeline's thread and semaphores on Windows.
#pragma once

#include <windows.h>

#include "core/parcel/deciphering_pipeline.h"

namespace zentrel {

class win32_pipeline_threads final : public pipeline_threads {
public:
    // When a semaphore cannot be made, start() refuses and the pipeline runs on one thread.
    win32_pipeline_threads();
    ~win32_pipeline_threads();  // joins a thread still running, closes the handles
    win32_pipeline_threads(const win32_pipeline_threads&) = delete;
    win32_pipeline_threads& operator=(const win32_pipeline_threads&) = delete;

    bool start(void (*body)(void*), void* context) override;
    void join() override;
    void post(signal which) override;
    void wait(signal which) override;

private:
    static unsigned __stdcall thread_entry(void* self);
    HANDLE semaphore(signal which) const;

    HANDLE slot_free_ = nullptr;
    HANDLE slot_filled_ = nullptr;
    HANDLE thread_ = nullptr;
    void (*body_)(void*) = nullptr;
    void* context_ = nullptr;
};

}  // namespace zentrel
