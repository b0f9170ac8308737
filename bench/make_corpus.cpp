// Writes the end-to-end benchmark's corpus into a folder. Every byte is a function of the
// program alone, so every run on every machine measures the same data:
//
//   DIR/large/text.txt       40 MiB of text (words of a generated vocabulary, Zipf-like)
//   DIR/large/binaries.bin   40 MiB of machine-code-like sections, record tables and strings
//   DIR/large/random.bin     10 MiB of pseudo-random bytes
//   DIR/small/fNNNN.txt|bin  2,000 small files (text and binary, 200 bytes to 8 KiB)
//   DIR/large.streams        each large file's zlib stream at the level `zentrel pack` uses by
//                            default, made by the builder's own deflate (the blocks of the
//                            parcel): u64 size, u64 compressed length, the stream; for the
//                            inflate-alone program
//   DIR/large.sizes          "name size compressed" per large file, to check the streams
//                            against `zentrel list` of the parcel
//   DIR/small.records        per small file: u16 name length, the ASCII name, u32 attributes,
//                            u64 creation, last access and last write times (FILETIME), u32
//                            size, the contents; for the file-making program
//
// Numbers in the two binary files are little-endian. Every file gets the same modification
// time, so the records carry the times that `zentrel pack` stores.
//
//   zentrel_bench_corpus DIR
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "tools/builder/object_stream_writer.h"

namespace zentrel {
namespace {

constexpr std::size_t mib = 1u << 20;
constexpr unsigned small_file_count = 2000;
constexpr std::uint32_t archive_attribute = 0x20;  // what `zentrel pack` gives a writable file
constexpr std::int64_t file_time_seconds = 1704164645;  // 2024-01-02 03:04:05 UTC
constexpr std::uint64_t unix_epoch_as_file_time = 116444736000000000ull;

using bytes = std::vector<std::uint8_t>;

// xorshift64*: a fast deterministic generator.
class generator {
public:
    explicit generator(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>((next() >> 32) % bound); }
    // Small numbers much more often than large ones (each bit length alike likely): word
    // frequencies and operand sizes fall off like that in real data.
    std::uint32_t skewed(unsigned max_bits) {
        const unsigned bits = below(max_bits + 1);
        return bits == 0 ? 0 : (1u << (bits - 1)) + below(1u << (bits - 1));
    }

private:
    std::uint64_t state_;
};

// A vocabulary of pronounceable words made of syllables.
std::vector<std::string> make_vocabulary(generator& random, unsigned count) {
    static const char* const onsets[] = {"b", "c", "d", "f", "g", "h", "l", "m", "n", "p", "r", "s", "t",
                                         "v", "w", "st", "tr", "pr", "ch", "th", "sh", "gr", "cl", ""};
    static const char* const vowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "io", "ai", "y"};
    static const char* const codas[] = {"", "", "n", "r", "s", "t", "nd", "ng", "ll", "ck", "st", "m"};
    std::vector<std::string> words;
    for (unsigned i = 0; i < count; ++i) {
        std::string word;
        const unsigned syllables = 1 + random.below(i < 64 ? 2 : 4);
        for (unsigned s = 0; s < syllables; ++s) {
            word += onsets[random.below(sizeof onsets / sizeof *onsets)];
            word += vowels[random.below(sizeof vowels / sizeof *vowels)];
            word += codas[random.below(sizeof codas / sizeof *codas)];
        }
        words.push_back(word);
    }
    return words;
}

// Sentences of 4 to 20 words, paragraphs of 2 to 8 sentences, some numbers.
bytes make_text(std::size_t length, std::uint64_t seed) {
    generator random(seed);
    const std::vector<std::string> words = make_vocabulary(random, 4096);
    std::string text;
    text.reserve(length + 256);
    while (text.size() < length) {
        const unsigned sentences = 2 + random.below(7);
        for (unsigned s = 0; s < sentences; ++s) {
            const unsigned count = 4 + random.below(17);
            for (unsigned w = 0; w < count; ++w) {
                std::string word = words[random.skewed(12) % words.size()];
                if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
                if (random.below(40) == 0) word = std::to_string(random.skewed(20));
                text += word;
                if (w + 1 < count) text += random.below(12) == 0 ? ", " : " ";
            }
            text += random.below(8) == 0 ? "? " : ". ";
        }
        text += "\n\n";
    }
    text.resize(length);
    return bytes(text.begin(), text.end());
}

void put_le32(bytes& out, std::uint32_t value) {
    std::uint8_t b[4];
    store_le32(b, value);
    out.insert(out.end(), b, b + 4);
}

void put_le16(bytes& out, std::uint16_t value) {
    std::uint8_t b[2];
    store_le16(b, value);
    out.insert(out.end(), b, b + 2);
}

// x86-like code: common one- and two-byte opcodes with ModRM bytes from a small set, short
// displacements, calls and jumps to nearby targets, padding between functions.
void append_code(bytes& out, generator& random, std::size_t length) {
    static const std::uint8_t opcodes[] = {0x8B, 0x89, 0x8D, 0x83, 0x85, 0x3B, 0x50, 0x55, 0x56, 0x57,
                                           0x5D, 0x5E, 0x5F, 0xE8, 0x74, 0x75, 0xEB, 0x33, 0x03, 0xC3};
    static const std::uint8_t modrms[] = {0x45, 0x4D, 0x55, 0x5D, 0x75, 0x7D, 0xC0, 0xC8, 0xEC, 0x04, 0x44, 0xF8};
    const std::size_t end = out.size() + length;
    while (out.size() < end) {
        const std::uint8_t op = opcodes[random.skewed(4) % sizeof opcodes];
        out.push_back(op);
        if (op >= 0x50 && op <= 0x5F) continue;
        if (op == 0xC3) {
            const unsigned padding = random.below(16);
            out.insert(out.end(), padding, 0xCC);
        } else if (op == 0xE8) {
            put_le32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(random.skewed(16)) - 0x8000));
        } else if (op == 0x74 || op == 0x75 || op == 0xEB) {
            out.push_back(static_cast<std::uint8_t>(random.skewed(7)));
        } else {
            const std::uint8_t modrm = modrms[random.below(sizeof modrms)];
            out.push_back(modrm);
            if ((modrm & 0xC0) == 0x40) out.push_back(static_cast<std::uint8_t>(random.skewed(7) * 4));
            if (op == 0x83) out.push_back(static_cast<std::uint8_t>(random.skewed(6)));
        }
    }
    out.resize(end);
}

// A table of fixed-size records: a running identifier, a type from a few, flags, a
// measurement, an offset that grows.
void append_records(bytes& out, generator& random, std::size_t length) {
    const std::size_t end = out.size() + length;
    std::uint32_t id = random.below(100000);
    std::uint32_t offset = random.below(1u << 20);
    while (out.size() < end) {
        put_le32(out, id++);
        put_le16(out, static_cast<std::uint16_t>(random.below(6)));
        put_le16(out, static_cast<std::uint16_t>(random.below(4) << 8));
        put_le32(out, 1000 + random.skewed(12));
        offset += 16 + random.skewed(10);
        put_le32(out, offset);
    }
    out.resize(end);
}

// A string table: identifiers made of vocabulary words, zero-terminated.
void append_strings(bytes& out, generator& random, const std::vector<std::string>& words, std::size_t length) {
    const std::size_t end = out.size() + length;
    while (out.size() < end) {
        std::string name = words[random.skewed(10) % words.size()];
        name += '_';
        name += words[random.skewed(12) % words.size()];
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    out.resize(end);
}

// Sections of code (most), record tables and string tables, as in an executable.
bytes make_binary(std::size_t length, std::uint64_t seed) {
    generator random(seed);
    const std::vector<std::string> words = make_vocabulary(random, 1024);
    bytes out;
    out.reserve(length);
    while (out.size() < length) {
        const std::size_t left = length - out.size();
        std::size_t section = 4096 + random.below(60 * 1024);
        if (section > left) section = left;
        const unsigned kind = random.below(10);
        if (kind < 6) {
            append_code(out, random, section);
        } else if (kind < 9) {
            append_records(out, random, section);
        } else {
            append_strings(out, random, words, section);
        }
    }
    return out;
}

bytes make_random(std::size_t length, std::uint64_t seed) {
    generator random(seed);
    bytes out(length);
    for (std::size_t i = 0; i < length; i += 8) {
        std::uint64_t value = random.next();
        for (std::size_t j = i; j < i + 8 && j < length; ++j, value >>= 8) out[j] = static_cast<std::uint8_t>(value);
    }
    return out;
}

void write_file(const std::filesystem::path& path, const bytes& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path.string());
    const struct timespec times[2] = {{file_time_seconds, 0}, {file_time_seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("cannot set the time of " + path.string());
}

void put_le64(bytes& out, std::uint64_t value) {
    std::uint8_t b[8];
    store_le64(b, value);
    out.insert(out.end(), b, b + 8);
}

struct large_file {
    const char* name;
    bytes (*make)(std::size_t, std::uint64_t);
    std::size_t size;
};

void write_large_files(const std::filesystem::path& dir) {
    const large_file files[] = {{"binaries.bin", make_binary, 40 * mib},
                                {"random.bin", make_random, 10 * mib},
                                {"text.txt", make_text, 40 * mib}};
    std::filesystem::create_directories(dir / "large");
    bytes streams;
    std::string sizes;
    std::uint64_t seed = 0x5EED0001;
    for (const large_file& file : files) {
        const bytes contents = file.make(file.size, seed++);
        write_file(dir / "large" / file.name, contents);
        const bytes stream = deflate_bytes(contents.data(), contents.size(), default_compression_level);
        put_le64(streams, contents.size());
        put_le64(streams, stream.size());
        streams.insert(streams.end(), stream.begin(), stream.end());
        sizes += std::string(file.name) + " " + std::to_string(contents.size()) + " " + std::to_string(stream.size()) + "\n";
    }
    write_file(dir / "large.streams", streams);
    write_file(dir / "large.sizes", bytes(sizes.begin(), sizes.end()));
}

void write_small_files(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "small");
    const std::uint64_t time = unix_epoch_as_file_time + static_cast<std::uint64_t>(file_time_seconds) * 10000000u;
    generator random(0x5EED0100);
    bytes records;
    for (unsigned i = 0; i < small_file_count; ++i) {
        const bool binary = i % 3 == 2;
        char name[16];
        std::snprintf(name, sizeof name, "f%04u.%s", i, binary ? "bin" : "txt");
        const std::size_t size = 200 + random.below(8 * 1024 - 200);
        const bytes contents = binary ? make_binary(size, 0x5EED1000 + i) : make_text(size, 0x5EED1000 + i);
        write_file(dir / "small" / name, contents);
        const std::string text(name);
        put_le16(records, static_cast<std::uint16_t>(text.size()));
        records.insert(records.end(), text.begin(), text.end());
        put_le32(records, archive_attribute);
        put_le64(records, time);
        put_le64(records, time);
        put_le64(records, time);
        put_le32(records, static_cast<std::uint32_t>(contents.size()));
        records.insert(records.end(), contents.begin(), contents.end());
    }
    write_file(dir / "small.records", records);
}

}  // namespace
}  // namespace zentrel

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zentrel_bench_corpus DIR\n");
        return 2;
    }
    try {
        const std::filesystem::path dir(argv[1]);
        std::filesystem::remove_all(dir);
        zentrel::write_large_files(dir);
        zentrel::write_small_files(dir);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zentrel_bench_corpus: %s\n", error.what());
        return 1;
    }
    return 0;
}
