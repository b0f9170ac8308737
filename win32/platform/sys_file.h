// sys_file: the one file class of the extractor. Every file it reads or writes goes through
// it; every failure raises sys_error with the system's code right after the failing call.
// UTF-16 names go to the system as they are on the NT family; elsewhere they take their exact
// ANSI form (a character the code page lacks refuses the name).
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/base/byte_source.h"

namespace zentrel {

class sys_file {
public:
    sys_file() = default;
    ~sys_file();  // closes an open handle, never raises
    sys_file(const sys_file&) = delete;
    sys_file& operator=(const sys_file&) = delete;

    // Null path: E_INVALIDARG; already open: SYS_ACCESS_DENIED (the first handle is kept).
    void open(const char* path, DWORD access, DWORD share_mode, DWORD disposition, DWORD flags);
    void open(const wchar_t* path, DWORD access, DWORD share_mode, DWORD disposition, DWORD flags);
    // Closed: nothing. A failed close keeps the handle.
    void close();
    void flush();
    // Without count_read a short read raises SYS_END_OF_FILE; with it the count is stored and
    // a short read is accepted. A count of 0 reads nothing.
    void read(void* buffer, std::uint32_t count, std::uint32_t* count_read = nullptr);
    // A short write raises SYS_DISK_FULL in both forms.
    void write(const void* buffer, std::uint32_t count, std::uint32_t* count_written = nullptr);
    // origin: FILE_BEGIN, FILE_CURRENT or FILE_END. Returns the new position.
    std::uint64_t seek(std::int64_t distance, DWORD origin);
    std::uint64_t position() { return seek(0, FILE_CURRENT); }
    std::uint64_t size();
    // Each time is optional (null leaves it unchanged).
    void set_times(const FILETIME* creation, const FILETIME* last_access, const FILETIME* last_write);

    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE handle() const { return handle_; }

private:
    void require_open() const;  // SYS_INVALID_HANDLE when closed

    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Overwrites the whole length of an open file with the byte 0xBC in 16384-byte pieces and
// flushes it (temporary picture files are wiped before they go); wipe_file closes it too.
void wipe_contents(sys_file& file, std::uint64_t size);
void wipe_file(sys_file& file, std::uint64_t size);

// A sys_file seen as a byte_source, for the parcel and key-file readers of the core.
class sys_file_source : public byte_source {
public:
    explicit sys_file_source(sys_file& file) : file_(file) {}
    void seek(std::uint64_t offset) override;
    std::uint64_t position() override { return file_.position(); }
    std::uint64_t size() override { return file_.size(); }
    void read_exact(void* buffer, std::uint32_t count) override { file_.read(buffer, count); }

private:
    sys_file& file_;
};

// A file of its own, opened for sequential reading and shared for reading, as a byte_source
// (the key files). Closed when the object goes.
class read_only_file : public byte_source {
public:
    explicit read_only_file(const char* path);
    void seek(std::uint64_t offset) override;
    std::uint64_t position() override { return file_.position(); }
    std::uint64_t size() override { return file_.size(); }
    void read_exact(void* buffer, std::uint32_t count) override { file_.read(buffer, count); }

private:
    sys_file file_;
};

}  // namespace zentrel
