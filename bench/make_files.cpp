// Makes files the way the extractor makes each file today, with nothing else: no parcel, no
// decryption, no inflate. The end-to-end benchmark compares the extractor's work on a parcel
// of small files with this program making the same files, so that the per-file cost of the
// system calls under Wine is the reference and not a native figure.
//
// For each file, the calls of the extractor in its order:
//   GetFileAttributesW  the target (the extraction rules ask whether it exists)
//   GetFileAttributesW  its directory, for the first file of the directory only (making
//                    missing parents finds it there, and the rules remember it)
//   CreateFileW      the temporary name "~ZT0" in that directory: write access, shared for
//                    reading, CREATE_NEW (creating it new is the check that the name is
//                    free), normal attributes and the sequential-scan hint
//   WriteFile        the contents, in pieces of at most 16384 bytes (inflate's output)
//   SetFileTime      creation, last access and last write
//   CloseHandle
//   SetFileAttributesW  the temporary file, unless the attributes are those a new file has
//                    (archive)
//   MoveFileExW      the temporary file over the target, MOVEFILE_REPLACE_EXISTING
//
// The records file (zentrel_bench_corpus writes it) holds per file: u16 name length, the
// ASCII name, u32 attributes, u64 creation, last access and last write times, u32 size, the
// contents (little-endian). It is read whole before the first file is made.
//
//   bench_make_files RECORDS TARGET_DIRECTORY
//
// Exit code 0 when every file was made; otherwise 1 and a message on standard error.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/byte_order.h"

namespace {

constexpr DWORD piece_size = 16384;

struct failure {
    std::string what;
    DWORD code;
};

[[noreturn]] void fail_with_last_error(const std::string& what) { throw failure{what, GetLastError()}; }

std::vector<std::uint8_t> read_whole_file(const char* path) {
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail_with_last_error(std::string("cannot open ") + path);
    std::vector<std::uint8_t> contents;
    std::uint8_t piece[piece_size];
    DWORD count = 0;
    while (ReadFile(file, piece, piece_size, &count, nullptr) && count != 0) {
        contents.insert(contents.end(), piece, piece + count);
    }
    const DWORD error = GetLastError();
    const bool complete = count == 0;
    CloseHandle(file);
    if (!complete) throw failure{std::string("cannot read ") + path, error};
    return contents;
}

struct file_record {
    std::wstring name;
    DWORD attributes;
    FILETIME creation;
    FILETIME last_access;
    FILETIME last_write;
    const std::uint8_t* contents;
    DWORD size;
};

FILETIME file_time(const std::uint8_t* p) {
    const std::uint64_t value = zentrel::load_le64(p);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}

// Cuts the records file into records; every length is checked against what is left.
std::vector<file_record> parse_records(const std::vector<std::uint8_t>& bytes) {
    std::vector<file_record> records;
    std::size_t at = 0;
    const auto need = [&](std::size_t count) {
        if (bytes.size() - at < count) throw failure{"the records file is cut short", 0};
    };
    while (at < bytes.size()) {
        file_record record;
        need(2);
        const std::size_t name_length = zentrel::load_le16(&bytes[at]);
        at += 2;
        need(name_length + 32);
        record.name.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + name_length));
        at += name_length;
        record.attributes = zentrel::load_le32(&bytes[at]);
        record.creation = file_time(&bytes[at + 4]);
        record.last_access = file_time(&bytes[at + 12]);
        record.last_write = file_time(&bytes[at + 20]);
        record.size = zentrel::load_le32(&bytes[at + 28]);
        at += 32;
        need(record.size);
        record.contents = &bytes[at];
        at += record.size;
        records.push_back(record);
    }
    return records;
}

// The extractor's existence check: the path's attributes; true when found.
bool exists(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    fail_with_last_error("cannot look for a file");
}

void write_contents(HANDLE file, const file_record& record) {
    for (DWORD done = 0; done < record.size;) {
        const DWORD part = record.size - done < piece_size ? record.size - done : piece_size;
        DWORD written = 0;
        if (!WriteFile(file, record.contents + done, part, &written, nullptr) || written != part) {
            fail_with_last_error("cannot write");
        }
        done += part;
    }
}

void make_file(const std::wstring& directory, const file_record& record) {
    const std::wstring target = directory + L"\\" + record.name;
    const std::wstring temporary = directory + L"\\~ZT0";
    if (exists(target)) throw failure{"a target file exists already", 0};
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail_with_last_error("cannot create a file");
    write_contents(file, record);
    if (!SetFileTime(file, &record.creation, &record.last_access, &record.last_write)) {
        fail_with_last_error("cannot set the file times");
    }
    if (!CloseHandle(file)) fail_with_last_error("cannot close a file");
    if (record.attributes != FILE_ATTRIBUTE_ARCHIVE && !SetFileAttributesW(temporary.c_str(), record.attributes)) {
        fail_with_last_error("cannot set attributes");
    }
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        fail_with_last_error("cannot move a file into place");
    }
}

std::wstring wide(const char* text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring result(length > 0 ? static_cast<std::size_t>(length) : 0, L'\0');
    if (length <= 0 || MultiByteToWideChar(CP_ACP, 0, text, -1, &result[0], length) != length) {
        fail_with_last_error("cannot convert a path");
    }
    result.pop_back();  // the terminator
    return result;
}

void make_files(const char* records_path, const char* target) {
    const std::vector<std::uint8_t> bytes = read_whole_file(records_path);
    const std::vector<file_record> records = parse_records(bytes);
    const std::wstring directory = wide(target);
    if (!CreateDirectoryW(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        fail_with_last_error("cannot create the target directory");
    }
    if (!exists(directory)) throw failure{"the target directory is gone", 0};
    for (const file_record& record : records) make_file(directory, record);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_make_files RECORDS TARGET_DIRECTORY\n");
        return 2;
    }
    try {
        make_files(argv[1], argv[2]);
    } catch (const failure& error) {
        std::fprintf(stderr, "bench_make_files: %s (system error %lu)\n", error.what.c_str(),
                     static_cast<unsigned long>(error.code));
        return 1;
    }
    return 0;
}
