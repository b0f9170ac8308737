/*
 * Walks another process's address space region by region with VirtualQueryEx, reads each
 * committed, readable region into one reused buffer and scans it with std::search for every
 * pattern. If the process cannot be opened, the result is one hit with a bracketed name and
 * address 0, so a caller expecting no hits still sees the failure.
 */
#include "tests/e2e/driver/process_memory.h"

#include <algorithm>
#include <map>

namespace zentrel::e2e {

namespace {

// The cap counts per pattern name across all regions; later matches are still counted but not
// reported.
constexpr std::size_t hits_per_pattern = 4;

bool readable(const MEMORY_BASIC_INFORMATION& region) {
    if (region.State != MEM_COMMIT) return false;
    if ((region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) return false;
    const DWORD readable_kinds = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                 PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return (region.Protect & readable_kinds) != 0;
}

}  // namespace

std::vector<memory_hit> find_in_process_memory(DWORD process_id, const std::vector<memory_pattern>& patterns) {
    std::vector<memory_hit> hits;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
    if (process == nullptr) {
        hits.push_back({"<cannot open the process: " + std::to_string(GetLastError()) + ">", 0});
        return hits;
    }
    std::map<std::string, std::size_t> counts;
    std::vector<std::uint8_t> buffer;
    std::uintptr_t address = 0;
    MEMORY_BASIC_INFORMATION region;
    // Each call describes the region holding address; the loop ends when VirtualQueryEx returns a
    // short size past the last region.
    while (VirtualQueryEx(process, reinterpret_cast<LPCVOID>(address), &region, sizeof region) == sizeof region) {
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(region.BaseAddress);
        const std::uintptr_t next = base + region.RegionSize;
        if (readable(region)) {
            buffer.resize(region.RegionSize);
            SIZE_T read = 0;
            if (ReadProcessMemory(process, region.BaseAddress, buffer.data(), region.RegionSize, &read) && read > 0) {
                for (const memory_pattern& pattern : patterns) {
                    if (pattern.bytes.empty() || read < pattern.bytes.size()) continue;
                    auto at = buffer.begin();
                    const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(read);
                    // Stepping one byte past each match finds overlapping matches too: "aa" in
                    // "aaa" is found at offsets 0 and 1.
                    while ((at = std::search(at, end, pattern.bytes.begin(), pattern.bytes.end())) != end) {
                        if (counts[pattern.name]++ < hits_per_pattern) {
                            hits.push_back({pattern.name, base + static_cast<std::uintptr_t>(at - buffer.begin())});
                        }
                        ++at;
                    }
                }
            }
        }
        // Stops on a zero-sized region or an address wrap, which would otherwise repeat forever.
        if (next <= address) break;
        address = next;
    }
    CloseHandle(process);
    return hits;
}

memory_pattern ansi_pattern(const std::string& name, const std::string& text) {
    return {name, std::vector<std::uint8_t>(text.begin(), text.end())};
}

memory_pattern utf16_pattern(const std::string& name, const std::wstring& text) {
    std::vector<std::uint8_t> bytes;
    for (wchar_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return {name, bytes};
}

}  // namespace zentrel::e2e
