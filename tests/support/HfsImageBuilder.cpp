/*
 * Lays out an HFS+ volume image in memory from the folder, file, attribute and raw overflow
 * records that the Add methods collect. Build hands out blocks with a bump allocator in a fixed
 * order: file and resource forks, then the catalog, the attributes file and the extents overflow
 * file. It spreads each fork over the requested number of pieces with one-block gaps between them.
 * It then writes each B-tree as a header node followed by linked leaf nodes, and fills in the
 * volume header at byte 1024. All multi-byte fields are big-endian. CatalogNodeOffset and
 * ExtentsNodeOffset use positions that Build stores.
 */
#include "tests/support/HfsImageBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace tarnwick::test {

namespace {

using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Big-endian stores; the 32- and 64-bit versions are built from the 16-bit one.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v >> 16));
    Put16(b, at + 2, static_cast<std::uint16_t>(v));
}
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    Put32(b, at, static_cast<std::uint32_t>(v >> 32));
    Put32(b, at + 4, static_cast<std::uint32_t>(v));
}

// Byte position on the volume of byte `offset` of a fork stored in `runs`.
std::uint64_t ForkToVolume(const Runs& runs, std::uint32_t blockSize, std::uint64_t offset) {
    // Walks the runs in fork order. Example: runs {(10,2),(20,3)}, block size 512, offset 1300
    // gives block 2; the first run has 2 blocks, which leaves block 0 of the second run, so the
    // result is 20 * 512 + 276 = 10516.
    std::uint64_t block = offset / blockSize;
    for (const auto& [start, count] : runs) {
        if (block < count) return (start + block) * blockSize + offset % blockSize;
        block -= count;
    }
    throw std::runtime_error("offset outside fork");
}

void WriteFork(std::vector<std::uint8_t>& image, const Runs& runs, std::uint32_t blockSize,
               std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    // Copies byte by byte through ForkToVolume, so a write may cross run boundaries; it throws if
    // the bytes extend past the fork.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        image[ForkToVolume(runs, blockSize, offset + i)] = bytes[i];
}

// Groups records into leaf nodes of `nodeSize` bytes.
std::vector<std::vector<std::vector<std::uint8_t>>> PackLeaves(
    const std::vector<std::vector<std::uint8_t>>& records, std::uint16_t nodeSize) {
    std::vector<std::vector<std::vector<std::uint8_t>>> leaves;
    // Every node starts with a 14-byte node descriptor. A record fits only if the node still has
    // room for it plus the 2-byte offsets of all its records and of the free space, hence 2 *
    // (count + 2) when count records are already present. Empty input gives no leaves.
    std::size_t used = 14;
    for (const auto& r : records) {
        std::size_t count = leaves.empty() ? 0 : leaves.back().size();
        if (leaves.empty() || used + r.size() + 2 * (count + 2) > nodeSize) {
            leaves.emplace_back();
            used = 14;
        }
        leaves.back().push_back(r);
        used += r.size();
    }
    return leaves;
}

std::uint32_t Sum(const Runs& runs) {
    std::uint32_t n = 0;
    // Total blocks across all runs; used as a fork's block count and as an overflow record's start
    // block.
    for (const auto& r : runs) n += r.second;
    return n;
}

}  // namespace

void HfsImageBuilder::AddFolder(std::uint32_t cnid, std::uint32_t parent,
                                const std::u16string& name) {
    BuiltRecord r;
    r.type = 1;
    r.cnid = cnid;
    r.parent = parent;
    r.name = name;
    // Octal directory mode; AddFile gives files 0100644.
    r.mode = 040755;
    records_.push_back(r);
}

BuiltRecord& HfsImageBuilder::AddFile(std::uint32_t cnid, std::uint32_t parent,
                                      const std::u16string& name, std::vector<std::uint8_t> data,
                                      int pieces) {
    BuiltRecord r;
    r.type = 2;
    r.cnid = cnid;
    r.parent = parent;
    r.name = name;
    r.data = std::move(data);
    r.pieces = pieces;
    r.mode = 0100644;
    records_.push_back(std::move(r));
    // The reference points into records_, so a later AddFile or AddFolder can reallocate the
    // vector and leave it dangling; set fields such as resource or ownerFlags before adding more
    // records.
    return records_.back();
}

void HfsImageBuilder::AddRawOverflow(std::uint32_t fileId, std::uint8_t forkType,
                                     std::uint32_t startBlock, Runs extents) {
    // Kept apart from the generated records; Build appends these after them.
    rawOverflow_.push_back({fileId, forkType, startBlock, std::move(extents)});
}

void HfsImageBuilder::AddAttribute(std::uint32_t fileId, const std::u16string& name,
                                   std::vector<std::uint8_t> data) {
    // Key: length, padding, file ID, start block, name length, name; then
    // the inline record: type, 8 reserved bytes, size, data.
    const std::size_t keyLength = 12 + 2 * name.size();
    // keyLength counts the pad, file ID, start block and name length (12 bytes) plus the name, but
    // not the length field itself. Example: a 2-unit name with 3 data bytes gives keyLength 16 and
    // 2 + 16 + 16 + 3 = 37 bytes.
    std::vector<std::uint8_t> b(2 + keyLength + 16 + data.size(), 0);
    Put16(b, 0, static_cast<std::uint16_t>(keyLength));
    Put32(b, 4, fileId);
    Put16(b, 12, static_cast<std::uint16_t>(name.size()));
    for (std::size_t i = 0; i < name.size(); ++i)
        Put16(b, 14 + 2 * i, static_cast<std::uint16_t>(name[i]));
    const std::size_t d = 2 + keyLength;
    // Record type for inline data; the start block at offset 8 and the reserved bytes stay zero.
    Put32(b, d, 0x10);
    Put32(b, d + 12, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(d + 16));
    attributes_.push_back(std::move(b));
}

std::uint32_t HfsImageBuilder::Allocate(std::uint32_t blocks) {
    // Blocks are handed out in call order and never reused, so the order of allocations in Build
    // decides where everything lands.
    std::uint32_t start = nextBlock_;
    nextBlock_ += blocks;
    return start;
}

Runs HfsImageBuilder::AllocatePieces(std::uint32_t blocks, int pieces) {
    Runs runs;
    // Zero blocks give no runs and no gap, so empty forks take no space.
    if (blocks == 0) return runs;
    // Pieces are clamped to 1..blocks so that no piece is empty. Earlier pieces get the floor of
    // an even share: 10 blocks in 3 pieces give runs of 3, 3 and 4.
    pieces = std::max(1, std::min<int>(pieces, static_cast<int>(blocks)));
    std::uint32_t left = blocks;
    for (int p = 0; p < pieces; ++p) {
        std::uint32_t n = left / static_cast<std::uint32_t>(pieces - p);
        runs.push_back({Allocate(n), n});
        left -= n;
        Allocate(1);  // a gap, so that the pieces are not contiguous
    }
    // The gap follows the last piece too, so each call uses blocks + pieces blocks.
    return runs;
}

std::vector<std::uint8_t> HfsImageBuilder::CatalogRecordBytes(const BuiltRecord& r, const Runs& ext,
                                                              const Runs& rsrc) const {
    // The key holds the parent ID (4 bytes) and the name length (2 bytes) plus the name. Folder
    // records carry 88 data bytes and file records 248.
    std::size_t keyLength = 6 + 2 * r.name.size();
    std::size_t dataSize = r.type == 1 ? 88 : 248;
    std::vector<std::uint8_t> b(2 + keyLength + dataSize, 0);
    Put16(b, 0, static_cast<std::uint16_t>(keyLength));
    Put32(b, 2, r.parent);
    Put16(b, 6, static_cast<std::uint16_t>(r.name.size()));
    for (std::size_t i = 0; i < r.name.size(); ++i)
        Put16(b, 8 + 2 * i, static_cast<std::uint16_t>(r.name[i]));
    std::size_t d = 2 + keyLength;
    Put16(b, d, r.type);
    Put32(b, d + 8, r.cnid);
    Put32(b, d + 12, r.createDate);
    Put32(b, d + 16, r.contentModDate);
    Put32(b, d + 20, r.attributeModDate);
    Put32(b, d + 24, r.accessDate);
    b[d + 41] = r.ownerFlags;
    Put16(b, d + 42, r.mode);
    if (r.type == 2) {
        Put32(b, d + 44, r.special);
        Put32(b, d + 48, r.fileType);
        Put32(b, d + 52, r.creator);
        auto fork = [&](std::size_t at, std::uint64_t size, const Runs& runs) {
            Put64(b, at, size);
            // The field after the logical size is filled with the block size.
            Put32(b, at + 8, blockSize_);
            Put32(b, at + 12, Sum(runs));
            // Only the first eight runs fit in the fork record; Build writes the rest as
            // extents-overflow records, while the block count above still covers all runs.
            for (std::size_t i = 0; i < runs.size() && i < 8; ++i) {
                Put32(b, at + 16 + 8 * i, runs[i].first);
                Put32(b, at + 20 + 8 * i, runs[i].second);
            }
        };
        // Data fork record at 88 and resource fork record at 168, 80 bytes each.
        fork(d + 88, r.data.size(), ext);
        fork(d + 168, r.resource.size(), rsrc);
    }
    return b;
}

void HfsImageBuilder::WriteTree(std::vector<std::uint8_t>& image,
                                const std::vector<std::vector<std::uint8_t>>& records,
                                const Runs& runs, std::uint32_t nodeCount) {
    // PackLeaves runs here on the same inputs as in Build, so the nodeCount the caller computed
    // matches the leaves written.
    auto leaves = PackLeaves(records, nodeSize_);
    std::vector<std::uint8_t> header(nodeSize_, 0);
    header[8] = 1;
    // The header node has three records, whose offsets are listed from the node's end (14, 120,
    // 248, then free space). The root and the first leaf are node 1 and the last leaf is node
    // leaves.size(); with no records these fields are zero.
    Put16(header, 10, 3);
    Put16(header, 14, leaves.empty() ? 0 : 1);
    Put32(header, 16, leaves.empty() ? 0 : 1);
    Put32(header, 20, static_cast<std::uint32_t>(records.size()));
    Put32(header, 24, leaves.empty() ? 0 : 1);
    Put32(header, 28, static_cast<std::uint32_t>(leaves.size()));
    Put16(header, 32, nodeSize_);
    Put16(header, 34, 516);
    Put32(header, 36, nodeCount);
    Put16(header, nodeSize_ - 2, 14);
    Put16(header, nodeSize_ - 4, 120);
    Put16(header, nodeSize_ - 6, 248);
    Put16(header, nodeSize_ - 8, static_cast<std::uint16_t>(nodeSize_ - 8));
    WriteFork(image, runs, blockSize_, 0, header);
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        std::vector<std::uint8_t> node(nodeSize_, 0);
        // Leaf l is node l + 1, so its forward link is l + 2 and its backward link is l. Example
        // with three leaves: node 1 links 2 and 0, node 2 links 3 and 1, node 3 links 0 and 2.
        Put32(node, 0, l + 1 < leaves.size() ? static_cast<std::uint32_t>(l + 2) : 0);
        Put32(node, 4, l > 0 ? static_cast<std::uint32_t>(l) : 0);
        // 0xFF is the leaf kind as a signed byte, with height 1.
        node[8] = 0xFF;
        node[9] = 1;
        Put16(node, 10, static_cast<std::uint16_t>(leaves[l].size()));
        std::size_t at = 14;
        for (std::size_t i = 0; i < leaves[l].size(); ++i) {
            // Record offsets grow backwards from the node end; the extra entry after the last one
            // marks where the free space begins.
            Put16(node, nodeSize_ - 2 * (i + 1), static_cast<std::uint16_t>(at));
            std::copy(leaves[l][i].begin(), leaves[l][i].end(), node.begin() + at);
            at += leaves[l][i].size();
        }
        Put16(node, nodeSize_ - 2 * (leaves[l].size() + 1), static_cast<std::uint16_t>(at));
        // Node 0 is the header, so leaf l starts at (l + 1) * nodeSize within the fork.
        WriteFork(image, runs, blockSize_, (l + 1) * nodeSize_, node);
    }
}

std::vector<std::uint8_t> HfsImageBuilder::Build() {
    // Keeps the first 2048 bytes free, where the volume header at 1024 sits. With 512-byte blocks
    // allocation starts at block 4, and with 4096-byte blocks at block 1.
    nextBlock_ = (2048 + blockSize_ - 1) / blockSize_;
    // File data, each file in its pieces; extents past the eighth go to overflow records.
    std::vector<Runs> fileRuns, resourceRuns;
    std::vector<Overflow> overflow;
    for (const BuiltRecord& r : records_) {
        // Every record gets a resource fork in one piece, folders included; an empty resource
        // allocates nothing.
        resourceRuns.push_back(AllocatePieces(
            static_cast<std::uint32_t>((r.resource.size() + blockSize_ - 1) / blockSize_), 1));
        Runs runs;
        if (r.type == 2)
            runs = AllocatePieces(
                static_cast<std::uint32_t>((r.data.size() + blockSize_ - 1) / blockSize_),
                r.pieces);
        // Each group of up to eight runs past the first eight becomes an overflow record of the
        // data fork (type 0). startBlock is the fork-relative block where the group begins.
        // Example: 20 runs of 2 blocks give records starting at 16 and 32.
        for (std::size_t i = 8; i < runs.size(); i += 8) {
            Runs group(runs.begin() + i, runs.begin() + std::min(runs.size(), i + 8));
            Runs before(runs.begin(), runs.begin() + i);
            overflow.push_back({r.cnid, 0, Sum(before), group});
        }
        fileRuns.push_back(runs);
    }

    std::vector<std::vector<std::uint8_t>> catalogRecords;
    for (std::size_t i = 0; i < records_.size(); ++i)
        catalogRecords.push_back(CatalogRecordBytes(records_[i], fileRuns[i], resourceRuns[i]));
    // One header node plus the leaves. The catalog records are built before the catalog is
    // allocated, because their sizes decide the node count.
    catalogNodes_ = static_cast<std::uint32_t>(PackLeaves(catalogRecords, nodeSize_).size()) + 1;
    std::uint32_t catalogBlocks = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(catalogNodes_) * nodeSize_ + blockSize_ - 1) / blockSize_);
    catalogRuns_ = AllocatePieces(catalogBlocks, catalogPieces_);
    for (std::size_t i = 8; i < catalogRuns_.size(); i += 8) {
        Runs group(catalogRuns_.begin() + i,
                   catalogRuns_.begin() + std::min(catalogRuns_.size(), i + 8));
        Runs before(catalogRuns_.begin(), catalogRuns_.begin() + i);
        // File ID 4 for the catalog's own overflow records.
        overflow.push_back({4, 0, Sum(before), group});
    }
    // The attributes file, in its pieces; past the eighth, overflow records of file ID 8.
    Runs attributesRuns;
    std::uint32_t attributesNodes = 0;
    if (!attributes_.empty()) {
        attributesNodes = static_cast<std::uint32_t>(PackLeaves(attributes_, nodeSize_).size()) + 1;
        const std::uint32_t blocks = static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(attributesNodes) * nodeSize_ + blockSize_ - 1) /
            blockSize_);
        attributesRuns = AllocatePieces(blocks, attributesPieces_);
        for (std::size_t i = 8; i < attributesRuns.size(); i += 8) {
            Runs group(attributesRuns.begin() + i,
                       attributesRuns.begin() + std::min(attributesRuns.size(), i + 8));
            Runs before(attributesRuns.begin(), attributesRuns.begin() + i);
            overflow.push_back({8, 0, Sum(before), group});
        }
    }
    // Raw records go after the generated ones.
    for (const Overflow& o : rawOverflow_) overflow.push_back(o);

    std::vector<std::vector<std::uint8_t>> overflowRecords;
    for (const Overflow& o : overflow) {
        // 76 bytes: key length 10, fork type, pad, file ID, start block, then eight 8-byte extent
        // descriptors.
        std::vector<std::uint8_t> b(76, 0);
        Put16(b, 0, 10);
        b[2] = o.forkType;
        Put32(b, 4, o.fileId);
        Put32(b, 8, o.startBlock);
        for (std::size_t i = 0; i < o.extents.size() && i < 8; ++i) {
            Put32(b, 12 + 8 * i, o.extents[i].first);
            Put32(b, 16 + 8 * i, o.extents[i].second);
        }
        overflowRecords.push_back(b);
    }
    std::uint32_t extentsNodes =
        static_cast<std::uint32_t>(PackLeaves(overflowRecords, nodeSize_).size()) + 1;
    std::uint32_t extentsBlocks = static_cast<std::uint32_t>(
        (static_cast<std::uint64_t>(extentsNodes) * nodeSize_ + blockSize_ - 1) / blockSize_);
    // The extents file is allocated last and in one run, because its size depends on the overflow
    // records from every earlier allocation.
    extentsStart_ = Allocate(extentsBlocks);
    Runs extentsRuns{{extentsStart_, extentsBlocks}};

    // Two spare blocks are left after the last allocation.
    std::uint32_t totalBlocks = nextBlock_ + 2;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(totalBlocks) * blockSize_, 0);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        if (!fileRuns[i].empty()) WriteFork(image, fileRuns[i], blockSize_, 0, records_[i].data);
        if (!resourceRuns[i].empty())
            WriteFork(image, resourceRuns[i], blockSize_, 0, records_[i].resource);
    }
    WriteTree(image, catalogRecords, catalogRuns_, catalogNodes_);
    WriteTree(image, overflowRecords, extentsRuns, extentsNodes);
    if (!attributes_.empty()) WriteTree(image, attributes_, attributesRuns, attributesNodes);

    // Volume header at byte 1024: signature and version, block size at 40, total blocks at 44,
    // then the fork records of the extents, catalog and attributes files at 192, 272 and 352.
    const std::size_t h = 1024;
    image[h] = 'H';
    image[h + 1] = hfsx_ ? 'X' : '+';
    Put16(image, h + 2, hfsx_ ? 5 : 4);
    Put32(image, h + 40, blockSize_);
    Put32(image, h + 44, totalBlocks);
    auto putFork = [&](std::size_t at, const Runs& runs) {
        // The logical size is the whole allocated block count times the block size.
        Put64(image, at, static_cast<std::uint64_t>(Sum(runs)) * blockSize_);
        Put32(image, at + 12, Sum(runs));
        for (std::size_t i = 0; i < runs.size() && i < 8; ++i) {
            Put32(image, at + 16 + 8 * i, runs[i].first);
            Put32(image, at + 20 + 8 * i, runs[i].second);
        }
    };
    putFork(h + 192, extentsRuns);
    putFork(h + 272, catalogRuns_);
    // Without attributes, the attributes fork record stays zero.
    if (!attributesRuns.empty()) putFork(h + 352, attributesRuns);
    return image;
}

std::uint64_t HfsImageBuilder::CatalogNodeOffset(std::uint32_t node) const {
    // Node positions are mapped through the catalog runs, so this follows the catalog across its
    // pieces; it throws for a node past the catalog's blocks.
    return ForkToVolume(catalogRuns_, blockSize_, static_cast<std::uint64_t>(node) * nodeSize_);
}

}  // namespace tarnwick::test
