// zlib's inflate alone, as the extractor drives it: the input is read from a file in
// 16384-byte pieces (as the extractor reads its parcel) and inflated into 16384-byte output
// pieces that go nowhere. The end-to-end benchmark runs it under Wine on the same compressed
// blocks as the parcel's, so that it compares the extractor with zlib built by the same
// compiler and run on the same platform.
//
// The file holds one record per stream: u64 size, u64 compressed length, the zlib stream
// (little-endian; zentrel_bench_corpus writes it).
//
//   bench_inflate_alone FILE
//
// Exit code 0 when every stream inflated to exactly its size; otherwise 1 and a message on
// standard error.
#include <windows.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>

#include "core/base/byte_order.h"

namespace {

constexpr DWORD piece_size = 16384;

struct failure {
    const char* what;
    DWORD code;
};

// A file read front to back in pieces of piece_size bytes.
class piece_reader {
public:
    explicit piece_reader(const char* path) {
        handle_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                              nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) throw failure{"cannot open the file", GetLastError()};
    }
    ~piece_reader() { CloseHandle(handle_); }
    piece_reader(const piece_reader&) = delete;
    piece_reader& operator=(const piece_reader&) = delete;

    // The bytes read but not taken yet; reads the next piece when there are none. Empty at
    // the end of the file.
    const std::uint8_t* available(DWORD& count) {
        if (position_ == length_) {
            if (!ReadFile(handle_, buffer_, piece_size, &length_, nullptr)) throw failure{"cannot read", GetLastError()};
            position_ = 0;
        }
        count = length_ - position_;
        return buffer_ + position_;
    }
    void take(DWORD count) { position_ += count; }

    // Exactly count bytes, across pieces; false at a clean end of the file.
    bool read_exact(std::uint8_t* target, DWORD count) {
        for (DWORD done = 0; done < count;) {
            DWORD ready = 0;
            const std::uint8_t* data = available(ready);
            if (ready == 0) {
                if (done == 0) return false;
                throw failure{"the file ends inside a record header", 0};
            }
            const DWORD part = ready < count - done ? ready : count - done;
            CopyMemory(target + done, data, part);
            take(part);
            done += part;
        }
        return true;
    }

private:
    HANDLE handle_;
    std::uint8_t buffer_[piece_size];
    DWORD length_ = 0;
    DWORD position_ = 0;
};

volatile std::uint8_t sink;

// Inflates compressed bytes of the reader; returns the number of bytes produced.
std::uint64_t inflate_stream(piece_reader& reader, std::uint64_t compressed) {
    static std::uint8_t output[piece_size];
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw failure{"zlib cannot start inflating", 0};
    std::uint64_t produced = 0;
    int status = Z_OK;
    while (compressed != 0 && status == Z_OK) {
        DWORD ready = 0;
        const std::uint8_t* data = reader.available(ready);
        if (ready == 0) break;
        const DWORD part = ready < compressed ? ready : static_cast<DWORD>(compressed);
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = part;
        do {
            z.next_out = output;
            z.avail_out = piece_size;
            status = inflate(&z, Z_NO_FLUSH);
            produced += piece_size - z.avail_out;
            sink = output[0];
        } while (status == Z_OK && (z.avail_out == 0 || z.avail_in != 0));
        reader.take(part - z.avail_in);
        compressed -= part - z.avail_in;
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END || compressed != 0) throw failure{"a stream is damaged or cut short", 0};
    return produced;
}

void inflate_file(const char* path) {
    piece_reader reader(path);
    std::uint8_t header[16];
    while (reader.read_exact(header, sizeof header)) {
        const std::uint64_t size = zentrel::load_le64(header);
        if (inflate_stream(reader, zentrel::load_le64(header + 8)) != size) {
            throw failure{"a stream inflated to another size than its record says", 0};
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_inflate_alone FILE\n");
        return 2;
    }
    try {
        inflate_file(argv[1]);
    } catch (const failure& error) {
        std::fprintf(stderr, "bench_inflate_alone: %s (system error %lu)\n", error.what,
                     static_cast<unsigned long>(error.code));
        return 1;
    }
    return 0;
}
