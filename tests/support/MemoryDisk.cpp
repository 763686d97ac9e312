/*
 * Emulates a disk as a sparse map of fixed-size pages, with length_ tracking the end of the
 * furthest byte written. ReadAt returns zeros where no page exists; At and Write create pages on
 * demand and extend the length.
 */
#include "tests/support/MemoryDisk.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tarnwick::test {

MemoryDisk::MemoryDisk(const std::vector<std::uint8_t>& bytes) {
    Write(0, bytes);
    // Set from the input, so the length equals bytes.size() even for an empty vector, which writes
    // no page.
    length_ = static_cast<std::int64_t>(bytes.size());
}

bool MemoryDisk::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    ++reads;
    // A zero count succeeds and a negative one fails before the buffer is touched; reads counts
    // these calls too.
    if (count <= 0) return count == 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memset(out, 0, static_cast<std::size_t>(count));
    if (offset < 0) return false;
    for (std::int64_t done = 0; done < count;) {
        const std::int64_t at = offset + done;
        const std::int64_t inPage = at % kPageBytes;
        const std::int64_t n = std::min(count - done, kPageBytes - inPage);
        auto page = pages_.find(at / kPageBytes);
        if (page != pages_.end())
            std::memcpy(out + done, page->second.data() + inPage, static_cast<std::size_t>(n));
        done += n;
    }
    // Missing pages and bytes past the end read as zero; the result is false when the range runs
    // past length_, after everything that could be copied has been copied.
    return offset <= length_ && count <= length_ - offset;
}

std::span<std::uint8_t> MemoryDisk::At(std::int64_t offset, std::size_t count) {
    const std::int64_t inPage = offset % kPageBytes;
    if (offset < 0 || inPage + static_cast<std::int64_t>(count) > kPageBytes)
        throw std::out_of_range("MemoryDisk::At crosses a page");
    auto& page = pages_[offset / kPageBytes];
    // A new page is grown to full size with zeros; an existing page is left unchanged.
    page.resize(kPageBytes);
    length_ = std::max(length_, offset + static_cast<std::int64_t>(count));
    return {page.data() + inPage, count};
}

void MemoryDisk::Write(std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const std::int64_t at = offset + static_cast<std::int64_t>(done);
        // Splits the write at page boundaries, so each At call stays within one page.
        const std::size_t n = std::min<std::size_t>(
            bytes.size() - done, static_cast<std::size_t>(kPageBytes - at % kPageBytes));
        std::span<std::uint8_t> target = At(at, n);
        std::memcpy(target.data(), bytes.data() + done, n);
        done += n;
    }
}

}  // namespace tarnwick::test
