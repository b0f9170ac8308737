// Searching another process's memory from a test: every committed, readable region is read
// with ReadProcessMemory and searched for byte patterns, so that a test can show that a
// secret is gone while the process still runs (for example while its error box is up).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zentrel::e2e {

struct memory_pattern {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

struct memory_hit {
    std::string name;
    std::uintptr_t address;
};

// The places where any of the patterns stand in the process's memory (at most a few per
// pattern). The process needs PROCESS_QUERY_INFORMATION and PROCESS_VM_READ access.
std::vector<memory_hit> find_in_process_memory(DWORD process_id, const std::vector<memory_pattern>& patterns);

// The bytes of a text in the ANSI code page and in UTF-16LE, as patterns.
memory_pattern ansi_pattern(const std::string& name, const std::string& text);
memory_pattern utf16_pattern(const std::string& name, const std::wstring& text);

}  // namespace zentrel::e2e
