/*
 * Finds a B-tree's node size from its leaf nodes alone, for trees whose header node cannot be
 * trusted. ProbeNodeSize reads up to 16 MiB of the tree through the caller's reader and cuts each
 * 1 MiB piece into aligned slots for each candidate size. LooksLikeLeaf tests a slot's descriptor
 * and offset table, and RecordFits tests each record's shape for the given tree kind. The size
 * with the most matching slots wins.
 */
#include "fs/hfsplus/HfsNodeProbe.h"

#include <algorithm>
#include <vector>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

// The probe reads at most this much of a tree, in pieces of this size.
constexpr std::uint64_t kProbeBytes = 16ull << 20;
// Every candidate size from 512 to 32768 divides this piece size, so an aligned node never
// straddles two pieces.
constexpr std::uint64_t kPieceBytes = 1ull << 20;

bool RecordFits(const std::uint8_t* node, std::uint32_t start, std::uint32_t end,
                HfsTreeKind kind) {
    // The record must hold more than its two-byte key length field.
    if (end <= start + 2) return false;
    const std::uint32_t keyLength = Be16(node + start);
    switch (kind) {
        case HfsTreeKind::ExtentsOverflow:
            // A 10-byte key and eight extent descriptors.
            return keyLength == 10 && end - start == 76 &&
                   (node[start + 2] == 0x00 || node[start + 2] == 0xFF);
        case HfsTreeKind::Catalog: {
            // Parent ID, a name of up to 255 characters, then a record type.
            if (keyLength < 6 || keyLength > 516) return false;
            std::uint32_t data = start + 2 + keyLength;
            // Record data starts at an even offset: for example, start 14 with key length 7 gives
            // 23, which is padded to 24.
            data += data & 1;
            if (data + 2 > end) return false;
            const std::uint16_t type = Be16(node + data);
            return type >= 1 && type <= 4;
        }
        case HfsTreeKind::Attributes: {
            if (keyLength < 12 || keyLength > 266) return false;
            std::uint32_t data = start + 2 + keyLength;
            data += data & 1;
            if (data + 4 > end) return false;
            const std::uint32_t type = Be32(node + data);
            return type == 0x10 || type == 0x20 || type == 0x30;
        }
    }
    return false;
}

}  // namespace

bool LooksLikeLeaf(const std::uint8_t* node, std::uint32_t nodeSize, HfsTreeKind kind) {
    if (node[8] != 0xFF || node[9] != 1) return false;
    const std::uint32_t count = Be16(node + 10);
    // The 14-byte descriptor and the count+1 offsets must fit: 3 records in 512 bytes need 22
    // bytes.
    if (count == 0 || 14 + 2 * (count + 1) > nodeSize) return false;
    const std::uint32_t table = nodeSize - 2 * (count + 1);
    std::uint32_t previous = Be16(node + nodeSize - 2);
    if (previous != 14) return false;
    for (std::uint32_t i = 1; i <= count; ++i) {
        // Entry `count` is where free space starts.
        const std::uint32_t next = Be16(node + nodeSize - 2 * (i + 1));
        // Offsets must rise strictly and stay below the offset table.
        if (next <= previous || next > table) return false;
        if (!RecordFits(node, previous, next, kind)) return false;
        previous = next;
    }
    return true;
}

std::optional<std::uint16_t> ProbeNodeSize(const HfsTreeReader& read, std::uint64_t bytes,
                                           HfsTreeKind kind) {
    bytes = std::min(bytes, kProbeBytes);
    std::vector<std::uint32_t> votes(7, 0);  // 512 << i
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min(bytes, kPieceBytes)));
    for (std::uint64_t at = 0; at < bytes; at += kPieceBytes) {
        const auto n = static_cast<std::uint32_t>(std::min(kPieceBytes, bytes - at));
        // Zeroing the buffer leaves nothing from the last piece in bytes a short read skips, and
        // zeroed slots fail the kind check.
        std::fill(piece.begin(), piece.end(), 0);
        read(at, piece.data(), n);
        for (int i = 0; i < 7; ++i) {
            const std::uint32_t size = 512u << i;
            for (std::uint32_t p = 0; p + size <= n; p += size)
                if (LooksLikeLeaf(piece.data() + p, size, kind))
                    ++votes[static_cast<std::size_t>(i)];
        }
    }
    // On a tie, the first maximum wins, which is the smaller size.
    auto best = std::max_element(votes.begin(), votes.end());
    if (*best == 0) return std::nullopt;
    return static_cast<std::uint16_t>(512u << (best - votes.begin()));
}

}  // namespace tarnwick
