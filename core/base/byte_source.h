// A readable, seekable file as the parcel and key-file readers see it. The extractor
// implements it over its own sys_file, the command-line tool over a host file, tests over
// memory. Every operation throws sys_error on failure; read_exact throws
// sys_error{SYS_END_OF_FILE} when fewer bytes than asked are left.
#pragma once

#include <cstdint>

namespace zentrel {

class byte_source {
public:
    virtual ~byte_source() = default;
    virtual void seek(std::uint64_t offset) = 0;  // from the start of the file
    virtual std::uint64_t position() = 0;
    virtual std::uint64_t size() = 0;
    virtual void read_exact(void* buffer, std::uint32_t count) = 0;
};

}  // namespace zentrel
