// Bounds on what a container's header may claim, and reads kept inside them.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarnwick {

// Far beyond any disk a container holds (VHDX stops at 64 TiB); a header that
// claims more is damaged or crafted, and scanning it would never end.
inline constexpr std::uint64_t kMaxContainerBytes = std::uint64_t{1} << 50;

// "" when `size` is a disk size to believe, else why not.
inline std::string ImplausibleSize(std::uint64_t size, const std::string& name) {
    if (size <= kMaxContainerBytes) return {};
    return name + " claims a disk of " + std::to_string(size) +
           " bytes, more than any disk image holds: its header is damaged";
}

// Reads `count` bytes at `offset` through `read(out, want, at)` (the
// library's call, returning bytes read or -1), asked only for the part inside
// the medium; the rest is zeros. Returns the bytes read.
template <class Read>
std::int64_t ReadInsideMedium(std::int64_t mediumBytes, std::int64_t offset, std::uint8_t* out,
                              std::int64_t count, Read&& read) {
    std::int64_t done = 0;
    if (offset >= 0 && offset < mediumBytes) {
        const ssize_t n = read(out, std::min(count, mediumBytes - offset), offset);
        if (n > 0) done = n;
    }
    if (done < count) std::memset(out + done, 0, static_cast<std::size_t>(count - done));
    return done;
}

}  // namespace tarnwick
