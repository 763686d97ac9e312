// Bounds on what a container's header may claim.
#pragma once

#include <cstdint>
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

}  // namespace tarnwick
