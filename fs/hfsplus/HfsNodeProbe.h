// The node size of an HFS+ B-tree read from its leaf nodes, for a tree whose
// header node (which holds the size) is zeroed or unreadable. Each size from
// 512 to 32768 bytes is tried on the tree's bytes: a leaf of the right size
// has kind -1 and height 1, its record offsets start right after the
// descriptor, rise, and end before the offset table at the node's end, and
// its records read as records of their tree. The size under which most nodes
// read as leaves wins.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tarnwick {

enum class HfsTreeKind { Catalog, ExtentsOverflow, Attributes };

// Reads `count` bytes of the tree's file at `offset`; false past its end.
using HfsTreeReader =
    std::function<bool(std::uint64_t offset, std::uint8_t* out, std::uint64_t count)>;

// Probes the first `bytes` of the tree's file (bounded internally).
std::optional<std::uint16_t> ProbeNodeSize(const HfsTreeReader& read, std::uint64_t bytes,
                                           HfsTreeKind kind);

// Whether `node` (of `nodeSize` bytes) reads as a leaf of a tree of `kind`.
bool LooksLikeLeaf(const std::uint8_t* node, std::uint32_t nodeSize, HfsTreeKind kind);

// A header node's size field is one a B-tree can have.
inline bool UsableNodeSize(std::uint64_t size) {
    return size >= 512 && size <= 32768 && (size & (size - 1)) == 0;
}

}  // namespace tarnwick
