// Where the decryption stream delivers plaintext: the object parser in the programs, a
// recorder in tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zentrel {

class plaintext_sink {
public:
    virtual ~plaintext_sink() = default;
    // Once, after the key has been set up and before the first plaintext byte.
    virtual void reset() = 0;
    // The next count plaintext bytes, in stream order; count may be 0.
    virtual void feed(const std::uint8_t* data, std::size_t count) = 0;
    // After the last byte: throws fatal_failure unless the data ended between two records.
    virtual void check_end() = 0;
};

}  // namespace zentrel
