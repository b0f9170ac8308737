// The parcel builder: writes every parcel the extractor reads. Used by the zentrel tool's
// `pack` and by the tests, natively and in the Win32 test programs.
//
// A parcel is built in three layers:
//   object_stream_writer  the plaintext object stream (tags, fields, zlib blocks)
//   encryption_stream     frames the plaintext (start offset, filler, padding) and enciphers
//                         it with DES in one of the four block modes
//   parcel_writer         stub, header, optional comment block, encrypted data, trailer with
//                         the header offset and the MD5 of everything in front of the digest
// Everything streams: no file is ever held whole in memory.
//
// Typical use:
//     file_sink out(output_path);
//     parcel_writer parcel(out, file_content(stub_path), password_key(u"secret", false), options);
//     object_stream_writer objects(parcel.plaintext());
//     objects.directory(0x10, u"User|docs");
//     objects.file(TAG_FILE_ASK, 0x20, times, u"User|docs\\a.txt", file_content(source));
//     objects.end();
//     parcel.finish();
//     out.close();
//
// This header holds what all layers share: where bytes go (byte_sink), where file contents
// come from (content_reader) and the builder's error type. Everything here is standard C++
// so that the builder also compiles for Win32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zentrel {

// Every failure of the builder: input it cannot put into a parcel (a string above 259 code
// units, a title above 65535 units, a parcel of 4 GiB or more, content that changed between
// the two compression passes or while it was read) and failed host file operations. what() is a readable English
// sentence for the command-line tool to print.
class builder_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where built bytes go (a host file, memory, the next layer of the builder).
class byte_sink {
public:
    virtual ~byte_sink() = default;
    virtual void write(const std::uint8_t* data, std::size_t length) = 0;
};

// Appends to a vector; for tests and for parcels built in memory.
class memory_sink : public byte_sink {
public:
    void write(const std::uint8_t* data, std::size_t length) override;
    std::vector<std::uint8_t> bytes;
};

// Writes a host file, created or truncated by the constructor. Every failure throws
// builder_error naming the file. close() flushes and reports a failed flush; the destructor
// closes silently (call close() to learn whether the file is complete).
class file_sink : public byte_sink {
public:
    explicit file_sink(const std::filesystem::path& path);
    ~file_sink() override;
    file_sink(const file_sink&) = delete;
    file_sink& operator=(const file_sink&) = delete;

    void write(const std::uint8_t* data, std::size_t length) override;
    void close();

private:
    std::filesystem::path path_;
    std::ofstream file_;
};

// Receives successive pieces of an input, in order.
using content_piece = std::function<void(const std::uint8_t* data, std::size_t length)>;

// Reads a whole input (a file on disk, memory) from its start and hands it to the callback in
// pieces. Given to object_stream_writer, it may be called more than once and must deliver the
// same bytes each time: files are deflated twice there, first to learn the compressed length
// that precedes the data. Given to deflate_once or a deflate_pipeline, it is called once
// (from a worker thread in the pipeline).
using content_reader = std::function<void(const content_piece& piece)>;

// Content held by the caller; the memory must outlive every use of the reader.
content_reader memory_content(const std::uint8_t* data, std::size_t length);
content_reader memory_content(const std::vector<std::uint8_t>& bytes);
// A host file, read in 16384-byte pieces each time the reader is called; failures to open or
// read it throw builder_error naming the file.
content_reader file_content(const std::filesystem::path& path);
// A host file read once, as file_content does; afterwards, when its size or last write time
// differs from what they were before it was read (the file changed while it was packed, or is
// gone), throws builder_error ("An input changed while it was being packed.").
content_reader stable_file_content(const std::filesystem::path& path);
// No content at all (an empty file, or a parcel without stub).
content_reader empty_content();

}  // namespace zentrel
