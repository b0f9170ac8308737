// A byte_source over bytes held in memory: the tests, the fuzz targets and the command-line
// tool read parcels and key files through it.
//
// It behaves like a file opened for reading: a seek may go past the end (as SetFilePointer
// allows), and a read that finds fewer bytes than asked throws sys_error{SYS_END_OF_FILE}
// after taking what was there.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/base/byte_source.h"
#include "core/base/errors.h"

namespace zentrel {

class memory_source : public byte_source {
public:
    explicit memory_source(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    memory_source(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

    void seek(std::uint64_t offset) override { position_ = offset; }
    std::uint64_t position() override { return position_; }
    std::uint64_t size() override { return bytes_.size(); }

    void read_exact(void* buffer, std::uint32_t count) override {
        const std::uint64_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        const std::uint64_t taken = count < available ? count : available;
        if (taken > 0) {
            std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(taken));
        }
        position_ += taken;
        if (taken < count) {
            throw sys_error{SYS_END_OF_FILE};
        }
    }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

}  // namespace zentrel
