// HFSP: wiring, the volume header and the loaders of the catalog and
// extents-overflow B-trees (Standard listing and the Deep block search).
#include "fs/hfsplus/HFSP.h"

#include <algorithm>
#include <cstdlib>

#include "core/Bytes.h"
#include "core/Text.h"

namespace tarnwick {

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kDeepChunkBytes = 52428800;  // 50 MiB per read in Deep mode
constexpr int kExtentsForkOffset = 192;
constexpr int kCatalogForkOffset = 272;
constexpr std::uint32_t kCatalogFileId = 4;
// A B-tree node must hold its 14-byte descriptor and the header record; the
// size field is 16 bits, so a node buffer never exceeds 64 KiB.
constexpr std::uint64_t kMinNodeSize = 512;

// HFS+ allocation blocks are powers of two from 512 bytes; anything above
// 1 MiB would only serve to make a hostile header allocate or loop.
bool UsableBlockSize(std::uint64_t size) {
    return size >= 512 && size <= kMiB && (size & (size - 1)) == 0;
}

bool KnownNodeKind(std::int8_t kind) {
    return kind >= -1 && kind <= 2;
}

}  // namespace

void HFSP::Attach(const ScanContext& context) {
    tree = context.tree;
    icons = context.icons;
    reporter = context.reporter;
    stop_ = StopCheck(context.control, StopPolicy::OneStep);
    rootName = context.rootName;
}

void HFSP::Progress(std::int64_t position) {
    if (reporter) reporter->SetProgressPos(position);
}

void HFSP::ProgressMax(std::int64_t maximum) {
    if (reporter) reporter->SetProgressRange(0, maximum);
}

void HFSP::Status(const std::string& text) {
    if (reporter) reporter->SetStatus(text);
}

const HfsRecord* HFSP::FindRecord(std::int64_t cnid) const {
    if (cnid < 0 || cnid > UINT32_MAX) return nullptr;
    auto it = records.find(static_cast<std::uint32_t>(cnid));
    return it == records.end() ? nullptr : &it->second;
}

bool HFSP::AttachReader(const VolumeView& view) {
    volume = view;
    if (!volume.HasSource()) return false;
    if (tree) {
        int folderIcon = icons ? icons->GetFolderIconIndex() : 0;
        topItem = tree->InsertItem(rootName, folderIcon, folderIcon, kTreeRoot);
        tree->Expand(topItem, ExpandAction::Expand);
    }
    return true;
}

bool HFSP::ReadVolumeHeader() {
    if (!volume.HasSource()) return false;
    volume.Read(1024, volumeHeader.data(), static_cast<std::int64_t>(volumeHeader.size()));
    return true;
}

bool HFSP::TakeBlockSize() {
    blockSize = Be32(volumeHeader.data() + 40);
    if (!UsableBlockSize(blockSize)) return false;
    // Extents are clipped to the volume. Sizes from the volume list may be
    // whole MiB rounded down, so one more MiB is allowed for the volume's tail.
    std::uint64_t sizeMiB = static_cast<std::uint64_t>(volume.Length()) / kMiB;
    if (sizeMiB > 0 && sizeMiB < (UINT64_MAX / kMiB) - 1)
        volumeBlocks = (sizeMiB + 1) * kMiB / blockSize;
    else
        volumeBlocks = Be32(volumeHeader.data() + 44);
    if (volumeBlocks == 0) volumeBlocks = UINT32_MAX;
    return true;
}

HfsFork HFSP::ForkFromHeader(int forkOffset) const {
    HfsFork fork(blockSize, volumeBlocks);
    fork.AddDescriptors(volumeHeader.data() + forkOffset + 16);
    return fork;
}

bool HFSP::ParseNode(const std::vector<std::uint8_t>& node, std::uint64_t nodeNumber,
                     BTreeNodeEntry& entry) const {
    if (node.size() < kMinNodeSize) return false;
    auto kind = static_cast<std::int8_t>(node[8]);
    std::uint16_t count = Be16(node.data() + 10);
    if (!KnownNodeKind(kind) || count == 0) return false;
    entry = BTreeNodeEntry{nodeNumber, kind, node[9], count, {}};
    // The offsets sit at the node's end; a lying count cannot reach past the descriptor.
    std::size_t usable = std::min<std::size_t>(count, (node.size() - 14) / 2);
    entry.recordOffsets.reserve(usable);
    for (std::size_t i = 0; i < usable; ++i)
        entry.recordOffsets.push_back(Be16(node.data() + node.size() - 2 * (i + 1)));
    return true;
}

std::uint64_t HFSP::ProbeForkNodeSize(const HfsFork& fork, HfsTreeKind kind) const {
    auto size =
        ProbeNodeSize([&](std::uint64_t offset, std::uint8_t* out,
                          std::uint64_t count) { return fork.Read(volume, offset, out, count); },
                      fork.Bytes(), kind);
    return size ? *size : 0;
}

bool HFSP::ListTreeNodes(const HfsFork& fork, std::uint64_t& nodeSize, std::uint64_t& perNode,
                         std::vector<BTreeNodeEntry>& nodes, bool zeroNodeSizeFails,
                         std::optional<HfsTreeKind> probe, bool* probed) {
    nodes.clear();
    if (probed) *probed = false;
    std::vector<std::uint8_t> head(kMinNodeSize);
    fork.Read(volume, 0, head.data(), head.size());
    nodeSize = Be16(head.data() + 32);
    std::uint64_t total = Be32(head.data() + 36);
    // A header node zeroed or overwritten: the leaves still say how large a
    // node is, and the file's extents how many there are.
    if (probe && (head[8] != 1 || !UsableNodeSize(nodeSize))) {
        if (std::uint64_t size = ProbeForkNodeSize(fork, *probe)) {
            nodeSize = size;
            total = fork.Bytes() / size;
            if (probed) *probed = true;
        }
    }
    perNode = nodeSize / blockSize;
    if (nodeSize < kMinNodeSize) {
        nodeSize = 0;
        return !(zeroNodeSizeFails && total > 1);
    }
    // Only nodes inside the file's extents exist, whatever the header claims.
    total = std::min<std::uint64_t>(total, fork.Bytes() / nodeSize);

    std::vector<std::uint8_t> node(nodeSize);
    BTreeNodeEntry entry;
    fork.Read(volume, 0, node.data(), nodeSize);
    if (ParseNode(node, 0, entry)) nodes.push_back(std::move(entry));

    ProgressMax(static_cast<std::int64_t>(total));
    for (std::uint64_t n = 1; n < total; ++n) {
        if (StopNow()) break;
        Progress(static_cast<std::int64_t>(n));
        fork.Read(volume, n * nodeSize, node.data(), nodeSize);
        if (ParseNode(node, n, entry)) nodes.push_back(std::move(entry));
    }
    stop_.NextStep();
    return true;
}

bool HFSP::LoadCatalogNodes() {
    if (!volume.HasSource() || !TakeBlockSize()) return false;
    catalogFork = ForkFromHeader(kCatalogForkOffset);
    AddCatalogOverflow();
    return ListTreeNodes(catalogFork, catalogNodeSize, catalogBlocksPerNode, catalogNodes, true);
}

void HFSP::AddCatalogOverflow() {
    AddForkOverflow(catalogFork, kCatalogFileId, kCatalogForkOffset);
}

void HFSP::AddForkOverflow(HfsFork& fork, std::uint32_t fileId, int headerOffset) {
    // A special file in more than eight pieces continues in the
    // extents-overflow tree under its own file ID.
    std::uint64_t declared = Be32(volumeHeader.data() + headerOffset + 12);
    std::uint64_t known = 0;
    for (int i = 0; i < 8; ++i) known += Be32(volumeHeader.data() + headerOffset + 16 + 8 * i + 4);
    if (known >= declared) return;
    if (!overflowIndexed) {
        extentsFork = ForkFromHeader(kExtentsForkOffset);
        ListTreeNodes(extentsFork, extentsNodeSize, extentsBlocksPerNode, extentsNodes, false);
        IndexOverflowLeaves();
    }
    // Each step moves `known` forward, so this ends after at most one pass over the map.
    while (known < declared && known <= UINT32_MAX) {
        auto it = overflowMap.find({fileId, static_cast<std::uint32_t>(known)});
        if (it == overflowMap.end()) break;
        std::uint64_t added = 0;
        for (const HfsExtent& e : it->second.extents) {
            fork.AddExtent(e.startBlock, e.blockCount);
            added += e.blockCount;
        }
        if (added == 0) break;
        known += added;
    }
}

bool HFSP::DeepSearchCatalog() {
    if (!volume.HasSource()) return false;
    blockSize = Be32(volumeHeader.data() + 40);
    if (blockSize == 0) return false;
    if (!TakeBlockSize()) {
        Status("BlockSize not valid .Aborting..");
        return false;
    }
    catalogFork = ForkFromHeader(kCatalogForkOffset);
    std::vector<std::uint8_t> head(kMinNodeSize);
    catalogFork.Read(volume, 0, head.data(), head.size());
    catalogNodeSize = Be16(head.data() + 32);
    // The search is made for a damaged catalog: a header node that is zeroed
    // or overwritten does not hold it back. The leaves say how large a node
    // is, in the catalog file where the volume header places it, else at the
    // volume's start.
    if (head[8] != 1 || !UsableNodeSize(catalogNodeSize)) {
        std::uint64_t probed = 0;
        if (!catalogFork.Empty()) probed = ProbeForkNodeSize(catalogFork, HfsTreeKind::Catalog);
        if (probed == 0) {
            HfsFork start(blockSize, volumeBlocks);
            start.AddExtent(
                0, static_cast<std::uint32_t>(std::min<std::uint64_t>(volumeBlocks, UINT32_MAX)));
            probed = ProbeForkNodeSize(start, HfsTreeKind::Catalog);
        }
        if (probed != 0) {
            catalogNodeSize = probed;
            Status(Format("catalog node size %llu read from its leaf nodes",
                          static_cast<unsigned long long>(probed)));
        }
    }
    catalogBlocksPerNode = catalogNodeSize / blockSize;
    deepMode = true;

    const std::uint64_t sizeMiB = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(volume.Length()) / kMiB, INT64_MAX / kMiB);
    const auto total = static_cast<std::int64_t>(sizeMiB * kMiB / blockSize);
    const auto perNode = static_cast<std::int64_t>(catalogBlocksPerNode);
    if (total <= 0 || perNode == 0 || catalogNodeSize < kMinNodeSize) {
        Status("BlockSize not valid .Aborting..");
        return false;
    }

    catalogNodes.clear();
    ProgressMax(total);
    // A volume smaller than a chunk is read in one piece of its own size; no
    // node that is tested reaches past the volume, so the result is the same.
    const auto chunkBlocks =
        std::min<std::int64_t>(static_cast<std::int64_t>(kDeepChunkBytes / blockSize), total);
    // One node past the chunk is read too, so that a node beginning in the chunk is whole.
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkBlocks) * blockSize +
                                    catalogNodeSize + blockSize);
    const std::int64_t last = total - perNode;
    bool stopped = false;
    for (std::int64_t j = 0; j < last && !stopped; j += chunkBlocks) {
        volume.Read(j * static_cast<std::int64_t>(blockSize), chunk.data(),
                    static_cast<std::int64_t>(chunk.size()));
        if (StopNow()) break;
        Progress(j);
        for (std::int64_t k = 0; k < chunkBlocks; ++k) {
            std::int64_t b = j + k;
            if (b >= last) break;
            if (stop_.StepStopped()) {
                stopped = true;
                break;
            }
            const std::uint8_t* node = chunk.data() + k * static_cast<std::int64_t>(blockSize);
            std::uint16_t count = Be16(node + 10);
            // A catalog leaf: kind 0xFF, a height, record 0 right after the
            // descriptor, and a plausible record count.
            if (node[8] != 0xFF || node[9] == 0 || node[catalogNodeSize - 2] != 0x00 ||
                node[catalogNodeSize - 1] != 0x0E || count < 1 || count > 999)
                continue;
            Progress(b);
            BTreeNodeEntry entry{static_cast<std::uint64_t>(b), -1, node[9], count, {}};
            std::size_t usable = std::min<std::size_t>(count, (catalogNodeSize - 14) / 2);
            for (std::size_t i = 0; i < usable; ++i) {
                std::uint16_t offset = Be16(node + catalogNodeSize - 2 * (i + 1));
                if (offset >= 1 && offset <= 0x7FFF) entry.recordOffsets.push_back(offset);
            }
            catalogNodes.push_back(std::move(entry));
        }
    }
    stop_.NextStep();
    return true;
}

bool HFSP::LoadExtentsOverflow() {
    if (!volume.HasSource() || !TakeBlockSize()) return false;
    extentsFork = ForkFromHeader(kExtentsForkOffset);
    bool probed = false;
    // Deep mode reads a damaged volume: a lost header node gives way to the
    // node size its leaves show, and without any the files keep the extents
    // their catalog records hold.
    ListTreeNodes(
        extentsFork, extentsNodeSize, extentsBlocksPerNode, extentsNodes, false,
        deepMode ? std::optional<HfsTreeKind>(HfsTreeKind::ExtentsOverflow) : std::nullopt,
        &probed);
    // The tree must start with a header node holding records.
    if (!probed && (extentsNodes.empty() || extentsNodes.front().nodeNumber != 0)) {
        extentsNodes.clear();
        if (deepMode) {
            extentsNodeSize = 0;
            IndexOverflowLeaves();
            return true;
        }
        return false;
    }
    IndexOverflowLeaves();
    return true;
}

void HFSP::IndexOverflowLeaves() {
    overflowMap.clear();
    resourceOverflowMap.clear();
    overflowIndexed = true;
    if (extentsNodeSize < kMinNodeSize) return;
    std::vector<std::uint8_t> node(extentsNodeSize);
    for (std::size_t i = 0; i < extentsNodes.size(); ++i) {
        const BTreeNodeEntry& entry = extentsNodes[i];
        if (entry.nodeKind != -1) continue;
        Progress(static_cast<std::int64_t>(i));
        std::uint64_t forkOffset = entry.nodeNumber * extentsNodeSize;
        extentsFork.Read(volume, forkOffset, node.data(), extentsNodeSize);
        std::int64_t volumeOffset = extentsFork.VolumeOffset(forkOffset);
        std::uint64_t nodeBlock = volumeOffset < 0 ? 0 : volumeOffset / blockSize;
        for (std::uint16_t r : entry.recordOffsets) {
            // The key (12 bytes) and its eight descriptors must lie inside the node.
            if (r + 12u + 64u > extentsNodeSize) continue;
            const std::uint8_t* key = node.data() + r;
            // Resource-fork records share file IDs and start blocks with the
            // data fork's: they are kept apart.
            if (key[2] != 0x00 && key[2] != 0xFF) continue;
            OverflowRef ref{Be32(key + 8), r, nodeBlock, {}};
            for (int d = 0; d < 8; ++d) {
                std::uint32_t start = Be32(key + 12 + 8 * d);
                std::uint32_t count = Be32(key + 12 + 8 * d + 4);
                if (start != 0) ref.extents.push_back({start, count});
            }
            auto& map = key[2] == 0x00 ? overflowMap : resourceOverflowMap;
            map[{Be32(key + 4), ref.startBlock}] = std::move(ref);
        }
    }
}

}  // namespace tarnwick
