/*
 * Fills entries from raw 32-byte short slots and turns the flat entry list into a
 * first-child/next-sibling tree.
 */
#include "fs/fat/FatEntry.h"

#include "core/Bytes.h"

namespace tarnwick {

void CopyShortEntryFields(const std::uint8_t* slot, FatEntry& entry) {
    entry.attributes = slot[11];
    entry.createTimeTenth = slot[13];
    entry.createTime = Le16(slot + 14);
    entry.createDate = Le16(slot + 16);
    entry.accessDate = Le16(slot + 18);
    entry.firstClusterHigh = Le16(slot + 20);
    entry.writeTime = Le16(slot + 22);
    entry.writeDate = Le16(slot + 24);
    entry.firstClusterLow = Le16(slot + 26);
    entry.fileSize = Le32(slot + 28);
}

void LinkTree(std::vector<FatEntry>& entries) {
    const std::size_t count = entries.size();
    // Holds each parent's last linked child, so every new child is appended in list order.
    std::vector<std::int32_t> lastChild(count, kNoLink);
    for (auto& entry : entries) {
        // All links are reset first, so linking again rebuilds the same tree.
        entry.firstChild = kNoLink;
        entry.nextSibling = kNoLink;
    }
    for (std::size_t h = 1; h < count; ++h) {
        std::size_t p = entries[h].parentIndex;
        // An entry whose parent is not earlier in the list, such as one naming itself, stays
        // unlinked.
        if (p >= h) continue;
        if (lastChild[p] == kNoLink)
            entries[p].firstChild = static_cast<std::int32_t>(h);
        else
            entries[lastChild[p]].nextSibling = static_cast<std::int32_t>(h);
        lastChild[p] = static_cast<std::int32_t>(h);
    }
}

}  // namespace tarnwick
