// The bytes of the uninstall log, apart from the file that holds them.
//
// All numbers are little-endian; a string is a 16-bit count of UTF-16 code units followed by
// the UTF-16LE code units, without terminator.
//   header: magic 27 0D 12 A8, the value 0x80000000, the uninstall name as a string
//   entry:  type (100 directory, 120 file), value (0x00008000 directory, 0 file), the path
//   end:    the checksum register, 4 bytes
// The checksum register is preset to 0xFFFFFFFF and runs the reflected CRC-32 (polynomial
// 0xEDB88320) over every byte before it; it is stored without the closing inversion, so over
// "abc" it is 0xCADBBE3D, the complement of the usual CRC-32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentrel {

constexpr std::uint32_t uninstall_log_magic = 0xA8120D27u;
constexpr std::uint32_t uninstall_log_header_value = 0x80000000u;
constexpr std::uint32_t uninstall_entry_directory = 100;
constexpr std::uint32_t uninstall_entry_file = 120;
constexpr std::uint32_t uninstall_directory_value = 0x00008000u;
constexpr std::uint32_t uninstall_file_value = 0;
constexpr std::uint32_t uninstall_checksum_preset = 0xFFFFFFFFu;

// The checksum register after the given bytes.
std::uint32_t update_uninstall_checksum(std::uint32_t checksum, const std::uint8_t* data, std::size_t length);

// Header and entry bytes. Texts longer than 0xFFFF code units cannot be counted and throw
// fatal_failure MSG_CORRUPTED_DATA (paths are far shorter).
std::vector<std::uint8_t> uninstall_log_header(const char16_t* name, std::size_t length);
std::vector<std::uint8_t> uninstall_log_entry(std::uint32_t type, std::uint32_t value, const char16_t* path,
                                              std::size_t length);
std::vector<std::uint8_t> uninstall_log_trailer(std::uint32_t checksum);

}  // namespace zentrel
