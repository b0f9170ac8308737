/*
 * Implements the builder's shared plumbing: sinks that take bytes into a growing vector or a host
 * file, and content readers, callables that replay an input through a content_piece callback each
 * time they are invoked. Readers capture a path by value or a memory pointer and length, so the
 * writer's second deflate pass can call them again.
 */
#include "parcel_builder.h"

#include <memory>

namespace zentrel {

namespace {

constexpr std::size_t read_piece_size = 16384;

std::string describe(const std::filesystem::path& path) {
    return "\"" + path.u8string() + "\"";
}

}  // namespace

void memory_sink::write(const std::uint8_t* data, std::size_t length) {
    bytes.insert(bytes.end(), data, data + length);
}

file_sink::file_sink(const std::filesystem::path& path) : path_(path) {
    file_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    // An ofstream reports a failed open only through its state, so it is checked right away.
    if (!file_) throw builder_error("Cannot create " + describe(path_) + ".");
}

file_sink::~file_sink() {
    if (file_.is_open()) file_.close();
}

void file_sink::write(const std::uint8_t* data, std::size_t length) {
    if (!file_.is_open()) throw builder_error("Write to " + describe(path_) + " after it was closed.");
    file_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (!file_) throw builder_error("Cannot write " + describe(path_) + ".");
}

void file_sink::close() {
    if (!file_.is_open()) return;
    file_.flush();
    // The flush result is captured before close, so a failed flush and a failed close both throw.
    const bool flushed = static_cast<bool>(file_);
    file_.close();
    if (!flushed || file_.fail()) throw builder_error("Cannot write " + describe(path_) + ".");
}

content_reader memory_content(const std::uint8_t* data, std::size_t length) {
    return [data, length](const content_piece& piece) {
        // Zero-length input never calls piece, so consumers see no empty pieces.
        if (length > 0) piece(data, length);
    };
}

content_reader memory_content(const std::vector<std::uint8_t>& bytes) {
    return memory_content(bytes.data(), bytes.size());
}

content_reader file_content(const std::filesystem::path& path) {
    return [path](const content_piece& piece) {
        std::ifstream file(path, std::ios::binary);
        if (!file) throw builder_error("Cannot open " + describe(path) + ".");
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[read_piece_size]);
        for (;;) {
            // The final short read sets eof; its bytes are delivered before the loop leaves, so
            // the last partial piece is not lost.
            file.read(reinterpret_cast<char*>(buffer.get()), read_piece_size);
            const std::streamsize got = file.gcount();
            if (got > 0) piece(buffer.get(), static_cast<std::size_t>(got));
            if (file.eof()) break;
            if (!file) throw builder_error("Cannot read " + describe(path) + ".");
        }
    };
}

namespace {

// What tells that a file changed: its size and last write time.
struct file_state {
    bool known = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type written{};

    bool operator==(const file_state& other) const {
        return known == other.known && size == other.size && written == other.written;
    }
};

file_state state_of(const std::filesystem::path& path) {
    file_state state;
    std::error_code size_error;
    std::error_code time_error;
    state.size = std::filesystem::file_size(path, size_error);
    state.written = std::filesystem::last_write_time(path, time_error);
    // An unreadable size or write time makes the state unknown, which stable_file_content treats
    // as changed.
    state.known = !size_error && !time_error;
    return state;
}

}  // namespace

content_reader stable_file_content(const std::filesystem::path& path) {
    return [path](const content_piece& piece) {
        // Sampled before the full read and compared after it; if either value differs, or could
        // not be read beforehand, the pass throws even though every piece was already delivered.
        const file_state before = state_of(path);
        file_content(path)(piece);
        if (!before.known || !(state_of(path) == before))
            throw builder_error("An input changed while it was being packed.");
    };
}

content_reader empty_content() {
    return [](const content_piece&) {};
}

}  // namespace zentrel
