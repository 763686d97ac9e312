/*
 * Rounds the range inward to 2 MiB boundaries and advises huge pages for the whole pieces only;
 * with no MADV_HUGEPAGE it does nothing.
 */
#include "fs/ext2/Ext2HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace tarnwick {

void AdviseHugePages(const void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // Example: start 0x1F0000 and 0x300000 bytes give begin 0x200000 and end 0x400000, so exactly
    // one piece.
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
    if (data && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace tarnwick
