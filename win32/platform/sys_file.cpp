/*
 * Wraps a Win32 file handle so that each failing system call becomes a sys_error.
 * INVALID_HANDLE_VALUE marks a closed file, and require_open guards every operation that needs an
 * open one. Off the NT family, the UTF-16 open defers to the ANSI one, so both keep the same null
 * and already-open checks. The system returns positions and sizes as two 32-bit words; these are
 * joined into one 64-bit value, with the last error cleared beforehand so a real failure can be
 * told apart. The wipe helpers and the two byte_source adapters are built only on these members.
 */
#include "win32/platform/sys_file.h"

#include <cstring>

#include "core/base/errors.h"
#include "win32/platform/last_error.h"
#include "win32/platform/os_platform.h"
#include "win32/platform/text_conversion.h"

namespace zentrel {

namespace {

// E_INVALIDARG: a null path or buffer.
constexpr std::int32_t invalid_argument = static_cast<std::int32_t>(0x80070057u);
constexpr std::uint32_t wipe_piece_size = 16384;
constexpr std::uint8_t wipe_byte = 0xBC;

// The 32+32-bit form of a position or size answered by the system: 0xFFFFFFFF in the low word
// is a failure only when the call also set a last error.
std::uint64_t join_words(DWORD low, DWORD high) {
    // For example, a file of 0x1FFFFFFFF bytes comes back as low 0xFFFFFFFF and high 1 with no
    // error set, which joins to 8589934591.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) raise_last_error();
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

sys_file::~sys_file() {
    if (is_open()) CloseHandle(handle_);
}

void sys_file::open(const char* path, DWORD access, DWORD share_mode, DWORD disposition, DWORD flags) {
    if (path == nullptr) throw sys_error{invalid_argument};
    // Checked before CreateFile, so the handle already held is neither leaked nor replaced.
    if (is_open()) throw sys_error{SYS_ACCESS_DENIED};
    // The name goes to the system as given: converting an ANSI name to UTF-16 and back with
    // the same code page would change nothing but could only lose characters.
    HANDLE handle = CreateFileA(path, access, share_mode, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) raise_last_error();
    handle_ = handle;
}

void sys_file::open(const wchar_t* path, DWORD access, DWORD share_mode, DWORD disposition, DWORD flags) {
    if (path == nullptr) throw sys_error{invalid_argument};
    if (is_open()) throw sys_error{SYS_ACCESS_DENIED};
    if (!is_nt_platform()) {
        open(ansi_name(path).c_str(), access, share_mode, disposition, flags);
        return;
    }
    HANDLE handle = CreateFileW(path, access, share_mode, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) raise_last_error();
    handle_ = handle;
}

void sys_file::close() {
    if (!is_open()) return;
    if (!CloseHandle(handle_)) raise_last_error();
    // The handle is reset only after a successful close, so a failed close leaves is_open true and
    // the destructor tries again.
    handle_ = INVALID_HANDLE_VALUE;
}

void sys_file::flush() {
    require_open();
    if (!FlushFileBuffers(handle_)) raise_last_error();
}

void sys_file::read(void* buffer, std::uint32_t count, std::uint32_t* count_read) {
    require_open();
    if (buffer == nullptr) throw sys_error{invalid_argument};
    DWORD done = 0;
    // A zero count skips ReadFile and leaves done at 0, which equals count, so no end-of-file
    // error follows.
    if (count != 0 && !ReadFile(handle_, buffer, count, &done, nullptr)) raise_last_error();
    if (count_read != nullptr) {
        *count_read = done;
    } else if (done != count) {
        throw sys_error{SYS_END_OF_FILE};
    }
}

void sys_file::write(const void* buffer, std::uint32_t count, std::uint32_t* count_written) {
    require_open();
    if (buffer == nullptr) throw sys_error{invalid_argument};
    DWORD done = 0;
    if (count != 0 && !WriteFile(handle_, buffer, count, &done, nullptr)) raise_last_error();
    if (count_written != nullptr) *count_written = done;
    // The count is stored before this check, so a caller passing count_written still learns how
    // much was written when the error is raised.
    if (done != count) throw sys_error{SYS_DISK_FULL};
}

std::uint64_t sys_file::seek(std::int64_t distance, DWORD origin) {
    require_open();
    const std::uint64_t bits = static_cast<std::uint64_t>(distance);
    // The signed distance is split into two words; for example, -1 gives 0xFFFFFFFF in both, which
    // SetFilePointer reads as a 64-bit -1. high also receives the upper word of the new position.
    LONG high = static_cast<LONG>(static_cast<DWORD>(bits >> 32));
    // A stale last error must not turn a valid position whose low word is 0xFFFFFFFF into a
    // failure.
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(handle_, static_cast<LONG>(static_cast<DWORD>(bits)), &high, origin);
    return join_words(low, static_cast<DWORD>(high));
}

std::uint64_t sys_file::size() {
    require_open();
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(handle_, &high);
    return join_words(low, high);
}

void sys_file::set_times(const FILETIME* creation, const FILETIME* last_access, const FILETIME* last_write) {
    require_open();
    if (!SetFileTime(handle_, creation, last_access, last_write)) raise_last_error();
}

void sys_file::require_open() const {
    if (!is_open()) throw sys_error{SYS_INVALID_HANDLE};
}

void wipe_contents(sys_file& file, std::uint64_t size) {
    std::uint8_t piece[wipe_piece_size];
    std::memset(piece, wipe_byte, sizeof piece);
    file.seek(0, FILE_BEGIN);
    std::uint64_t remaining = size;
    while (remaining != 0) {
        // For example, a size of 40000 bytes is written as pieces of 16384, 16384 and 7232.
        const std::uint32_t count = remaining < wipe_piece_size ? static_cast<std::uint32_t>(remaining) : wipe_piece_size;
        file.write(piece, count);
        remaining -= count;
    }
    file.flush();
}

void wipe_file(sys_file& file, std::uint64_t size) {
    wipe_contents(file, size);
    // The flush in wipe_contents happens before the handle is closed.
    file.close();
}

void sys_file_source::seek(std::uint64_t offset) {
    file_.seek(static_cast<std::int64_t>(offset), FILE_BEGIN);
}

read_only_file::read_only_file(const char* path) {
    file_.open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
}

void read_only_file::seek(std::uint64_t offset) {
    file_.seek(static_cast<std::int64_t>(offset), FILE_BEGIN);
}

}  // namespace zentrel
