// The records the HFS+ parser keeps: catalog folders and files, the B-tree
// nodes it listed, and where each extents-overflow record lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// A file's resource fork, listed beside the file as "<name>.rsrc", has this
// bit over the file's catalog ID as its key (tree item data).
inline constexpr std::int64_t kResourceForkKey = std::int64_t{2} << 32;

struct HfsExtent {
    std::uint32_t startBlock = 0;
    std::uint32_t blockCount = 0;
};

// One catalog folder (recordType 1) or file (recordType 2) record.
struct HfsRecord {
    std::uint16_t recordType = 0;
    std::uint32_t parentId = 0;
    std::uint32_t cnid = 0;
    std::int32_t firstChild = -1;
    std::int32_t nextSibling = -1;  // a value below 1 ends a chain
    std::uint32_t totalBlocks = 0;
    std::u16string name;          // as stored (decomposed Unicode), host order
    std::uint64_t nodeBlock = 0;  // first block of the node holding the record
    std::uint32_t recordOffset = 0;
    std::uint64_t logicalSize = 0;
    std::vector<HfsExtent> extents;  // the non-empty descriptors of the record, in order

    // Dates (seconds since 1904-01-01 UTC) and the BSD mode, taken when the
    // node is walked so that a row or a saved file does not re-read the node.
    std::uint32_t createDate = 0;
    std::uint32_t contentModDate = 0;
    std::uint32_t attributeModDate = 0;
    std::uint32_t accessDate = 0;
    std::uint16_t fileMode = 0;

    // BSD owner flags (UF_COMPRESSED marks a decmpfs file), the iNode number
    // a hard link names (the BSD "special" field), and the Finder type and
    // creator ('hlnk'/'hfs+' for a file hard link).
    std::uint8_t ownerFlags = 0;
    std::uint32_t special = 0;
    std::uint32_t fileType = 0;
    std::uint32_t creator = 0;
    // The resource fork.
    std::uint64_t resourceSize = 0;
    std::uint32_t resourceBlocks = 0;
    std::vector<HfsExtent> resourceExtents;
    // Set after the walk: the iNode record a hard link stands for (0: none),
    // and a compressed file's type and uncompressed size (type 0: none).
    std::uint32_t linkTarget = 0;
    std::uint32_t compressionType = 0;
    std::uint64_t uncompressedSize = 0;

    static constexpr std::uint8_t kCompressedFlag = 0x20;
    static constexpr std::uint32_t kHardLinkType = 0x686C6E6B;     // 'hlnk'
    static constexpr std::uint32_t kHardLinkCreator = 0x6866732B;  // 'hfs+'
    static constexpr std::uint32_t kFolderLinkType = 0x66647270;   // 'fdrp'
    bool IsCompressed() const { return (ownerFlags & kCompressedFlag) != 0; }
    bool IsHardLink() const { return fileType == kHardLinkType && creator == kHardLinkCreator; }

    bool IsFolder() const { return recordType == 1; }
    bool IsFile() const { return recordType == 2; }
    bool HasChildren() const { return firstChild > 0; }
};

// One B-tree node as listed by the loaders. `nodeNumber` is the node's number
// in its tree, or in Deep mode the volume block at which the node begins.
struct BTreeNodeEntry {
    std::uint64_t nodeNumber = 0;
    std::int8_t nodeKind = 0;  // -1 leaf, 0 index, 1 header, 2 map
    std::uint8_t height = 0;
    std::uint16_t numRecords = 0;
    std::vector<std::uint16_t> recordOffsets;
};

// Where one extents-overflow record lives.
// A file's "com.apple.decmpfs" attribute: held in its attribute record, or
// (rarely) in a fork of the attributes file.
struct DecmpfsAttribute {
    std::vector<std::uint8_t> bytes;  // inline data
    std::uint64_t forkSize = 0;       // fork data, when not inline
    std::vector<HfsExtent> forkExtents;
};

struct OverflowRef {
    std::uint32_t startBlock = 0;
    std::uint32_t recordOffset = 0;
    std::uint64_t nodeBlock = 0;
    // The eight descriptors, kept when the leaf is indexed so that extending a
    // file needs no second read of the node.
    std::vector<HfsExtent> extents;
};

}  // namespace tarnwick
