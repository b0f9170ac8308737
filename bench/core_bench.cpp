// Throughput of the portable core, with OpenSSL as the reference where it is available (the
// native build). The same source builds with mingw and runs under Wine, without OpenSSL.
//
// Every measurement runs its workloads once to warm up, then several times in turn, and
// reports the median run of each in MB/s (10^6 bytes per second). One line per measurement,
// as key=value pairs:
//   md5 ours_mbps=612.3 ref_mbps=640.1 ratio=0.957
// ref_mbps and ratio appear only when the reference (OpenSSL) is available. The pipeline
// measurements compare with a baseline of our own too, which every build has:
//   stream_cbc ours_mbps=80.1 base_mbps=95.2 base_ratio=0.841 ref_mbps=70.3 ratio=1.139
// The decryption stream's reference is OpenSSL's DES-CBC decryption of the same bytes in the
// same pieces, for OFB OpenSSL's DES-OFB.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/base/errors.h"
#include "core/crypto/md5_digest.h"
#include "core/crypto/decryption_stream.h"
#include "core/crypto/des_cipher.h"
#include "core/objects/object_stream.h"
#include "tools/builder/encryption_stream.h"
#include "tools/builder/object_stream_writer.h"

#include "tests/openssl_reference.h"

namespace zentrel {
namespace {

// Workloads are sized for bench/compare.sh, which runs this program several times in turn
// with its Win32 build and takes the medians of the runs.
constexpr std::uint32_t md5_region = 32u << 20;      // one digest over 32 MiB
constexpr std::uint32_t des_buffer = 16384;          // the decryption stream's buffer size
constexpr std::uint32_t des_buffers_per_run = 512;   // 8 MiB per run
constexpr int repetitions = 5;

// Results go here so that the compiler cannot drop the work that made them.
volatile std::uint8_t sink;

template <class Work>
double run_mbps(double bytes_per_run, Work& work) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    work();
    const std::chrono::duration<double> seconds = clock::now() - start;
    return bytes_per_run / seconds.count() / 1e6;
}

struct measurement {
    double ours = 0;
    double reference = 0;  // 0 without a reference
    double base = 0;       // 0 without a baseline of our own
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The median MB/s of each workload over several runs. The workloads run in turn, so that
// load from other processes on the machine falls on all of them alike.
std::vector<double> median_mbps(int runs, double bytes_per_run, const std::vector<std::function<void()>>& workloads) {
    for (const auto& work : workloads) work();
    std::vector<std::vector<double>> rates(workloads.size());
    for (int i = 0; i < runs; ++i) {
        for (std::size_t w = 0; w < workloads.size(); ++w) rates[w].push_back(run_mbps(bytes_per_run, workloads[w]));
    }
    std::vector<double> medians;
    for (const auto& rate : rates) medians.push_back(median(rate));
    return medians;
}

#ifdef ZENTREL_HAVE_OPENSSL
constexpr bool have_openssl = true;
#else
constexpr bool have_openssl = false;
#endif

// Ours against OpenSSL; without OpenSSL (the Win32 build) only ours runs.
template <class Ours, class Reference>
measurement against_openssl(double bytes_per_run, Ours ours, Reference reference) {
    measurement m;
    if (!have_openssl) {
        m.ours = median_mbps(repetitions, bytes_per_run, {ours})[0];
        return m;
    }
    const std::vector<double> medians = median_mbps(repetitions, bytes_per_run, {ours, reference});
    m.ours = medians[0];
    m.reference = medians[1];
    return m;
}

void report(const char* name, const measurement& m) {
    if (m.reference > 0) {
        std::printf("%s ours_mbps=%.1f ref_mbps=%.1f ratio=%.3f\n", name, m.ours, m.reference,
                    m.ours / m.reference);
    } else {
        std::printf("%s ours_mbps=%.1f\n", name, m.ours);
    }
    std::fflush(stdout);
}

// A pipeline measurement against a baseline of our own, and against OpenSSL where there is a
// reference.
void report_against_base(const char* name, const measurement& m) {
    std::printf("%s ours_mbps=%.1f base_mbps=%.1f base_ratio=%.3f", name, m.ours, m.base, m.ours / m.base);
    if (m.reference > 0) std::printf(" ref_mbps=%.1f ratio=%.3f", m.reference, m.ours / m.reference);
    std::printf("\n");
    std::fflush(stdout);
}

// A deterministic, incompressible fill.
void fill_pseudo_random(std::uint8_t* data, std::size_t length) {
    std::uint32_t x = 0x9E3779B9;
    for (std::size_t i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        data[i] = static_cast<std::uint8_t>(x >> 24);
    }
}

// A DES key in this system's byte order, and the same key in OpenSSL's (FIPS) order.
const std::uint8_t bench_key[8] = {0xF1, 0xDF, 0xBC, 0x9B, 0x79, 0x57, 0x34, 0x13};

#ifdef ZENTREL_HAVE_OPENSSL
DES_key_schedule openssl_schedule() {
    DES_cblock key;
    for (unsigned i = 0; i < 8; ++i) key[i] = bench_key[7 - i];
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    return schedule;
}
#endif

void bench_md5() {
    std::vector<std::uint8_t> data(md5_region);
    fill_pseudo_random(data.data(), data.size());
    const measurement m = against_openssl(
        md5_region,
        [&] {
            std::uint8_t digest[16];
            md5_digest(data.data(), md5_region, digest);
            sink = digest[0];
        },
        [&] {
#ifdef ZENTREL_HAVE_OPENSSL
            std::uint8_t digest[16];
            MD5(data.data(), md5_region, digest);
            sink = digest[0];
#endif
        });
    report("md5", m);
}

void bench_des_ecb_decrypt() {
    std::vector<std::uint8_t> source(des_buffer);
    std::vector<std::uint8_t> target(des_buffer);
    fill_pseudo_random(source.data(), source.size());
    des_schedule schedule{};
    des_set_key_bytes(schedule, bench_key);
#ifdef ZENTREL_HAVE_OPENSSL
    DES_key_schedule reference_schedule = openssl_schedule();
#endif
    const measurement m = against_openssl(
        double(des_buffer) * des_buffers_per_run,
        [&] {
            for (std::uint32_t n = 0; n < des_buffers_per_run; ++n) {
                for (std::uint32_t i = 0; i < des_buffer; i += 8) {
                    des_decrypt_block(schedule, source.data() + i, target.data() + i);
                }
                sink = target[n & (des_buffer - 1)];
            }
        },
        [&] {
#ifdef ZENTREL_HAVE_OPENSSL
            for (std::uint32_t n = 0; n < des_buffers_per_run; ++n) {
                for (std::uint32_t i = 0; i < des_buffer; i += 8) {
                    DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(source.data() + i),
                                    reinterpret_cast<DES_cblock*>(target.data() + i), &reference_schedule,
                                    DES_DECRYPT);
                }
                sink = target[n & (des_buffer - 1)];
            }
#endif
        });
    des_clear_key(schedule);
    report("des_ecb_decrypt", m);
}

// CBC decryption of consecutive 16 KiB buffers, the register running on across them.
void bench_des_cbc_decrypt() {
    std::vector<std::uint8_t> source(des_buffer);
    std::vector<std::uint8_t> target(des_buffer);
    fill_pseudo_random(source.data(), source.size());
    des_schedule schedule{};
    des_set_key_bytes(schedule, bench_key);
    std::uint8_t reg[8] = {};
#ifdef ZENTREL_HAVE_OPENSSL
    DES_key_schedule reference_schedule = openssl_schedule();
    DES_cblock iv = {};
#endif
    const measurement m = against_openssl(
        double(des_buffer) * des_buffers_per_run,
        [&] {
            for (std::uint32_t n = 0; n < des_buffers_per_run; ++n) {
                for (std::uint32_t i = 0; i < des_buffer; i += 8) {
                    const std::uint8_t* in = source.data() + i;
                    std::uint8_t* out = target.data() + i;
                    des_decrypt_block(schedule, in, out);
                    for (unsigned j = 0; j < 8; ++j) out[j] ^= reg[j];
                    std::memcpy(reg, in, 8);
                }
                sink = target[n & (des_buffer - 1)];
            }
        },
        [&] {
#ifdef ZENTREL_HAVE_OPENSSL
            for (std::uint32_t n = 0; n < des_buffers_per_run; ++n) {
                DES_ncbc_encrypt(source.data(), target.data(), des_buffer, &reference_schedule, &iv, DES_DECRYPT);
                sink = target[n & (des_buffer - 1)];
            }
#endif
        });
    des_clear_key(schedule);
    report("des_cbc_decrypt", m);
}

// ---------------------------------------------------------------------------------------
// The pipeline: the decryption stream in each block mode, and decryption stream + object
// parser + inflate. Their ciphertext comes from the parcel builder's encryption stream.
// ---------------------------------------------------------------------------------------

constexpr std::uint32_t stream_region = 8u << 20;  // plaintext through the stream per run
constexpr int pipeline_repetitions = 3;             // three or four workloads each: fewer runs

const std::uint8_t bench_material[16] = {0x5A, 0x11, 0xC3, 0x7E, 0x02, 0x99, 0xE4, 0x30};
const std::uint8_t bench_key_id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Enciphers plaintext as a parcel's data region, with a fixed start offset and filler.
std::vector<std::uint8_t> encipher(const std::vector<std::uint8_t>& plaintext, std::uint32_t mode) {
    memory_sink ciphertext;
    framing_options framing;
    framing.start_offset = 1;
    framing.filler = 0;
    encryption_stream stream(ciphertext, bench_material, bench_key_id, mode, framing);
    stream.write(plaintext.data(), plaintext.size());
    stream.finish();
    return std::move(ciphertext.bytes);
}

// Pushes a data region through a decryption stream in the 16384-byte chunks of the run
// sequence.
void decipher(decryption_stream& stream, const std::vector<std::uint8_t>& ciphertext, std::uint32_t mode) {
    stream.set_key(bench_material);
    stream.begin(bench_key_id, 8, mode);
    for (std::size_t offset = 0; offset < ciphertext.size(); offset += stream_chunk_size) {
        const std::size_t left = ciphertext.size() - offset;
        const std::uint32_t n = left < stream_chunk_size ? static_cast<std::uint32_t>(left) : stream_chunk_size;
        stream.push(ciphertext.data() + offset, n);
    }
    stream.finish();
}

class counting_sink : public plaintext_sink {
public:
    void reset() override { count = 0; }
    void feed(const std::uint8_t* data, std::size_t length) override {
        if (length != 0) sink = data[length - 1];
        count += length;
    }
    void check_end() override {}
    std::uint64_t count = 0;
};

// Plain DES ECB decryption of the ciphertext's whole pieces: the decryption stream's own
// baseline.
std::function<void()> plain_ecb_decryption(const std::vector<std::uint8_t>& ciphertext, const des_schedule& schedule,
                                           std::vector<std::uint8_t>& buffer) {
    return [&ciphertext, &schedule, &buffer] {
        for (std::size_t offset = 0; offset + stream_chunk_size <= ciphertext.size(); offset += stream_chunk_size) {
            for (std::uint32_t i = 0; i < stream_chunk_size; i += 8) {
                des_decrypt_block(schedule, ciphertext.data() + offset + i, buffer.data() + i);
            }
            sink = buffer[offset & (stream_chunk_size - 1)];
        }
    };
}

#ifdef ZENTREL_HAVE_OPENSSL
// OpenSSL decrypting the same ciphertext in the same pieces, the register running on across
// them: DES-OFB when ofb, else DES-CBC (the reference of the ECB, CBC and CFB streams).
std::function<void()> openssl_decryption(const std::vector<std::uint8_t>& ciphertext, bool ofb,
                                         std::vector<std::uint8_t>& buffer) {
    return [&ciphertext, ofb, &buffer, schedule = openssl_schedule()]() mutable {
        DES_cblock iv = {};
        int used = 0;
        for (std::size_t offset = 0; offset < ciphertext.size(); offset += stream_chunk_size) {
            const std::size_t left = ciphertext.size() - offset;
            const long length = static_cast<long>(left < stream_chunk_size ? left : stream_chunk_size);
            if (ofb) {
                DES_ofb64_encrypt(ciphertext.data() + offset, buffer.data(), length, &schedule, &iv, &used);
            } else {
                DES_ncbc_encrypt(ciphertext.data() + offset, buffer.data(), length, &schedule, &iv, DES_DECRYPT);
            }
            sink = buffer[offset & (stream_chunk_size - 1)];
        }
    };
}
#endif

// The decryption stream in each mode against plain DES ECB decryption of the same bytes, and
// natively against OpenSSL.
void bench_decryption_stream() {
    std::vector<std::uint8_t> plaintext(stream_region);
    fill_pseudo_random(plaintext.data(), plaintext.size());
    // Each mode with the fastest cipher the processor runs (the bitsliced DES for ECB, CBC and
    // CFB, the table cipher for OFB), and CBC once more with the table cipher forced.
    const struct {
        const char* name;
        std::uint32_t mode;
        des_path path;
    } modes[] = {{"stream_ecb", BLOCK_MODE_ECB, des_path::fastest},
                 {"stream_cbc", BLOCK_MODE_CBC, des_path::fastest},
                 {"stream_cfb", BLOCK_MODE_CFB, des_path::fastest},
                 {"stream_ofb", BLOCK_MODE_OFB, des_path::fastest},
                 {"stream_cbc_table", BLOCK_MODE_CBC, des_path::table}};
    des_schedule schedule{};
    des_set_key(schedule, bench_material);
    std::vector<std::uint8_t> buffer(stream_chunk_size);
    for (const auto& mode : modes) {
        const std::vector<std::uint8_t> ciphertext = encipher(plaintext, mode.mode);
        counting_sink counter;
        std::vector<std::function<void()>> workloads = {
            [&] {
                decryption_stream stream(counter, mode.path);
                decipher(stream, ciphertext, mode.mode);
            },
            plain_ecb_decryption(ciphertext, schedule, buffer)};
#ifdef ZENTREL_HAVE_OPENSSL
        workloads.push_back(openssl_decryption(ciphertext, mode.mode == BLOCK_MODE_OFB, buffer));
#endif
        const std::vector<double> medians = median_mbps(pipeline_repetitions, stream_region, workloads);
        measurement m;
        m.ours = medians[0];
        m.base = medians[1];
        if (medians.size() > 2) m.reference = medians[2];
        if (counter.count != stream_region) {
            std::printf("%s error: %llu plaintext bytes instead of %lu\n", mode.name,
                        static_cast<unsigned long long>(counter.count), static_cast<unsigned long>(stream_region));
            continue;
        }
        report_against_base(mode.name, m);
    }
    des_clear_key(schedule);
}

// Consumes every object; counts the bytes of files.
class counting_handler : public object_handler {
public:
    bool uninstall_enabled() const override { return false; }
    void directory(std::uint32_t, const char16_t*, std::size_t) override {}
    bool begin_file(std::uint32_t, std::uint32_t, const file_times&, const char16_t*, std::size_t) override {
        return true;
    }
    void begin_uninstaller(std::uint32_t, const file_times&, const char16_t*, std::size_t) override {}
    void write_file_data(const std::uint8_t* data, std::size_t length) override {
        if (length != 0) sink = data[length - 1];
        file_bytes += length;
    }
    void finish_file(bool) override {}
    void shortcut_field(unsigned, const char16_t*, std::size_t) override {}
    void colour_background(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void begin_picture(const picture_object&) override {}
    void write_picture_data(const std::uint8_t*, std::size_t) override {}
    void finish_picture() override {}
    void comment(const char16_t*, std::size_t) override {}
    std::uint64_t file_bytes = 0;
};

// Text-like content that deflate shrinks to roughly a third.
std::vector<std::uint8_t> make_text(std::size_t length, std::uint32_t seed) {
    static const char* const words[] = {"archive ", "extract ", "directory ", "file ", "zentrel ", "key ",
                                        "the ", "of ", "and ", "data ", "stream ", "block ", "\r\n", "object ",
                                        "cipher ", "parcel "};
    std::vector<std::uint8_t> text;
    text.reserve(length);
    std::uint32_t x = seed;
    while (text.size() < length) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        for (const char* w = words[x % 16]; *w != 0 && text.size() < length; ++w) {
            text.push_back(static_cast<std::uint8_t>(*w));
        }
        if ((x >> 8) % 7 == 0 && text.size() < length) text.push_back(static_cast<std::uint8_t>('0' + (x >> 12) % 10));
    }
    return text;
}

// Inflates one zlib stream from input chunks of at most 16384 bytes into 16384-byte output
// pieces, as the object parser does. Returns the number of bytes produced.
std::uint64_t inflate_alone(const std::vector<std::uint8_t>& compressed, std::uint8_t* output) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return 0;
    std::uint64_t produced = 0;
    std::size_t offset = 0;
    int status = Z_OK;
    while (status == Z_OK && offset < compressed.size()) {
        const std::size_t left = compressed.size() - offset;
        z.next_in = const_cast<Bytef*>(compressed.data() + offset);
        z.avail_in = static_cast<uInt>(left < stream_chunk_size ? left : stream_chunk_size);
        offset += z.avail_in;
        do {
            z.next_out = output;
            z.avail_out = stream_chunk_size;
            status = inflate(&z, Z_NO_FLUSH);
            produced += stream_chunk_size - z.avail_out;
            sink = output[0];
        } while (status == Z_OK && z.avail_out == 0);
    }
    inflateEnd(&z);
    return produced;
}

// Decryption stream (CBC) + object parser + inflate against zlib's inflate of the same
// blocks alone. Rates are of decompressed file bytes.
void bench_stream_parse_inflate() {
    constexpr unsigned file_count = 8;
    constexpr std::size_t file_size = 2u << 20;
    constexpr int level = 6;
    std::vector<std::vector<std::uint8_t>> contents;
    std::vector<std::vector<std::uint8_t>> blocks;
    memory_sink plaintext;
    object_stream_writer writer(plaintext, level);
    for (unsigned i = 0; i < file_count; ++i) {
        contents.push_back(make_text(file_size, 0x1234567u + i));
        blocks.push_back(deflate_bytes(contents.back().data(), file_size, level));
        const std::u16string path = u"User|bench\\file" + std::u16string(1, static_cast<char16_t>(u'0' + i));
        writer.file(TAG_FILE_REPLACE, 0x20, file_times{}, path, memory_content(contents.back()));
    }
    writer.end();
    const std::vector<std::uint8_t> ciphertext = encipher(plaintext.bytes, BLOCK_MODE_CBC);
    contents.clear();

    counting_handler handler;
    std::vector<std::uint8_t> output(stream_chunk_size);
    std::uint64_t inflated = 0;
    const double total = double(file_count) * file_size;
    const auto ours = [&] {
        handler.file_bytes = 0;
        object_parser parser(handler);
        decryption_stream stream(parser);
        decipher(stream, ciphertext, BLOCK_MODE_CBC);
    };
    const auto zlib_alone = [&] {
        inflated = 0;
        for (const auto& block : blocks) inflated += inflate_alone(block, output.data());
    };
    const std::vector<double> medians = median_mbps(pipeline_repetitions, total, {ours, zlib_alone});
    if (handler.file_bytes != total || inflated != total) {
        std::printf("stream_parse_inflate error: %llu and %llu bytes instead of %.0f\n",
                    static_cast<unsigned long long>(handler.file_bytes), static_cast<unsigned long long>(inflated),
                    total);
        return;
    }
    std::printf("stream_parse_inflate ours_mbps=%.1f base_mbps=%.1f base_ratio=%.3f ciphertext_mib=%.1f\n", medians[0],
                medians[1], medians[0] / medians[1], ciphertext.size() / 1048576.0);
    std::fflush(stdout);
}

}  // namespace
}  // namespace zentrel

int main() {
    try {
        zentrel::bench_md5();
        zentrel::bench_des_ecb_decrypt();
        zentrel::bench_des_cbc_decrypt();
        zentrel::bench_decryption_stream();
        zentrel::bench_stream_parse_inflate();
    } catch (const zentrel::fatal_failure& failure) {
        std::printf("error: fatal_failure %u\n", static_cast<unsigned>(failure.message));
        return 1;
    } catch (const std::exception& error) {
        std::printf("error: %s\n", error.what());
        return 1;
    }
    return 0;
}
